/*
 * Decodes standard Base64 strictly: it checks the alphabet, the padding and the spare bits itself,
 * then lets OpenSSL's EVP_DecodeBlock produce the bytes. It also checks UTF-8 by rebuilding each
 * code point.
 */
#include "updater/encoding.h"

#include <openssl/evp.h>

#include <cstdint>

namespace lumo::updater {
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

std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // At most two trailing '=' count as padding; a third stays among the data characters and fails
  // the alphabet check.
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  const size_t data_chars = text.size() - padding;
  for (size_t i = 0; i < data_chars; ++i) {
    if (base64_value(text[i]) < 0) return std::nullopt;
  }
  // The bits that the padding leaves over must be zero, so each byte string has one form.
  if (padding > 0) {
    // With one '=' the last data character holds 2 spare bits, and with two '=' it holds 4. 'QQ=='
    // decodes, but 'QR==' is refused because R is 17, whose low bits are 0001.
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
  // EVP_DecodeBlock writes three bytes for every four characters, padding included, so the bytes
  // the padding stands for are cut here: 'QQ==' yields 3 bytes, then 1.
  bytes.resize(bytes.size() - padding);
  return bytes;
}

bool is_valid_utf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const uint8_t lead = bytes[i];
    size_t length;
    uint32_t code;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xe0) == 0xc0) {
      length = 2, code = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
      length = 3, code = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
      length = 4, code = lead & 0x07;
    } else {
      return false;
    }
    if (bytes.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const uint8_t next = bytes[i + k];
      if ((next & 0xc0) != 0x80) return false;
      code = (code << 6) | (next & 0x3f);
    }
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // kSmallest refuses overlong forms: C0 80 decodes to 0, which is below 0x80 for a two-byte
    // sequence. Surrogates and values past U+10FFFF are refused too.
    if (code < kSmallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace lumo::updater
