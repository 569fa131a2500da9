#pragma once
// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding) over OpenSSL's
// encoder and decoder; the decoding is strict, for text from outside.
#include <optional>
#include <string>
#include <string_view>

namespace lumo {

// Appends the Base64 of `bytes` to `text`.
void append_base64(std::string& text, std::string_view bytes);

std::string encode_base64(std::string_view bytes);

// Decodes standard Base64 with the padding required; anything else, whitespace included, gives
// nothing.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace lumo
