#pragma once
// Strict decoding of standard Base64 from outside.
#include <optional>
#include <string>
#include <string_view>

namespace lumo::updater {

// Decodes standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding required);
// anything else, whitespace included, gives nothing.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace lumo::updater
