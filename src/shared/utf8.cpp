/*
 * Checks UTF-8 against the strict byte ranges, and for paths turns every byte that is not valid
 * UTF-8 into a three-byte private-use character and back. next_sequence measures one sequence, or
 * its invalid prefix, and the three public functions walk the input with it.
 */
#include "shared/utf8.h"

namespace lumo {
namespace {

struct Sequence {
  size_t length;  // bytes taken: the whole sequence, or its invalid prefix
  bool valid;
};

// The well-formed byte sequences of Unicode's table 3-7.
Sequence next_sequence(std::string_view s, size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  if (lead < 0x80) return {1, true};
  int trailing;
  // low and high bound only the first trailing byte, and the loop widens them to 80..BF after it.
  // E0 needs A0 or more (no overlong forms), ED stops at 9F (no surrogates), F0 needs 90 or more
  // and F4 stops at 8F (nothing past U+10FFFF).
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailing = 1;
  } else if (lead == 0xE0) {
    trailing = 2, low = 0xA0;
  } else if (lead == 0xED) {
    trailing = 2, high = 0x9F;
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    trailing = 2;
  } else if (lead == 0xF0) {
    trailing = 3, low = 0x90;
  } else if (lead == 0xF4) {
    trailing = 3, high = 0x8F;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    trailing = 3;
  } else {
    return {1, false};
  }
  size_t length = 1;
  for (int k = 0; k < trailing; ++k, ++length) {
    // A stray byte ends the prefix without being taken. E0 41 gives {1, false}, so 41 is read next
    // as a character of its own; E2 82 at the end of the input gives {2, false}.
    if (i + length >= s.size()) return {length, false};
    const auto byte = static_cast<unsigned char>(s[i + length]);
    if (byte < low || byte > high) return {length, false};
    low = 0x80, high = 0xBF;
  }
  return {length, true};
}

// U+EF80-U+EFFF are EE BE 80 to EE BF BF.
constexpr unsigned char kByteCharLead = 0xEE;

bool is_byte_char(std::string_view s, size_t i) {
  if (i + 2 >= s.size() || static_cast<unsigned char>(s[i]) != kByteCharLead) return false;
  const auto second = static_cast<unsigned char>(s[i + 1]);
  const auto third = static_cast<unsigned char>(s[i + 2]);
  return (second == 0xBE || second == 0xBF) && (third & 0xC0) == 0x80;
}

void append_byte_char(std::string& text, unsigned char byte) {
  // Byte 0x80 gives U+EF80, written EE BE 80; byte 0xFF gives U+EFFF, written EE BF BF.
  const unsigned code = 0xEF00 + byte;
  text += static_cast<char>(0xE0 | (code >> 12));
  text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  text += static_cast<char>(0x80 | (code & 0x3F));
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const Sequence seq = next_sequence(bytes, i);
    if (!seq.valid) return false;
    i += seq.length;
  }
  return true;
}

std::string path_to_text(std::string_view path) {
  std::string text;
  text.reserve(path.size());
  for (size_t i = 0; i < path.size();) {
    const Sequence seq = next_sequence(path, i);
    if (seq.valid && !is_byte_char(path, i)) {
      text.append(path.substr(i, seq.length));
    } else {
      // Every byte escaped here is 0x80 or above, since a lead byte below 0x80 is always valid and
      // trailing bytes are taken only within 80..BF.
      for (size_t k = 0; k < seq.length; ++k) {
        append_byte_char(text, static_cast<unsigned char>(path[i + k]));
      }
    }
    i += seq.length;
  }
  return text;
}

std::string text_to_path(std::string_view text) {
  std::string path;
  path.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (is_byte_char(text, i)) {
      const auto second = static_cast<unsigned char>(text[i + 1]);
      const auto third = static_cast<unsigned char>(text[i + 2]);
      // BE or BF carries bit 6 and the third byte carries the low six bits: EE BF BF gives 0x80 |
      // 0x40 | 0x3F = 0xFF.
      path += static_cast<char>(0x80 | ((second & 0x01) << 6) | (third & 0x3F));
      i += 3;
    } else {
      path += text[i++];
    }
  }
  return path;
}

}  // namespace lumo
