#include "shared/base64.h"

#include <openssl/evp.h>

namespace lumo {
namespace {

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

void append_base64(std::string& text, std::string_view bytes) {
  if (bytes.empty()) return;
  const size_t at = text.size();
  // EVP_EncodeBlock's closing NUL lands on the string's own terminator.
  text.resize(at + 4 * ((bytes.size() + 2) / 3));
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + at),
                  reinterpret_cast<const unsigned char*>(bytes.data()),
                  static_cast<int>(bytes.size()));
}

std::string encode_base64(std::string_view bytes) {
  std::string text;
  append_base64(text, bytes);
  return text;
}

std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  const size_t data_chars = text.size() - padding;
  for (size_t i = 0; i < data_chars; ++i) {
    if (base64_value(text[i]) < 0) return std::nullopt;
  }
  // The bits that the padding leaves over must be zero, so each byte string has one form.
  if (padding > 0) {
    const int last = base64_value(text[data_chars - 1]);
    if ((padding == 1 && (last & 0x03)) || (padding == 2 && (last & 0x0f))) return std::nullopt;
  }
  std::string bytes(text.size() / 4 * 3, '\0');
  if (!text.empty()) {
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
  }
  bytes.resize(bytes.size() - padding);
  return bytes;
}

}  // namespace lumo
