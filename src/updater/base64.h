#pragma once
// Strict checks of outside text: standard Base64 and UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace lumo::updater {

// Decodes standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding required);
// anything else, whitespace included, gives nothing.
std::optional<std::string> decode_base64(std::string_view text);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace lumo::updater
