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
    if (i + length >= s.size()) return {length, false};
    const auto byte = static_cast<unsigned char>(s[i + length]);
    if (byte < low || byte > high) return {length, false};
    low = 0x80, high = 0xBF;
  }
  return {length, true};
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

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const Sequence seq = next_sequence(bytes, i);
    if (seq.valid) {
      text.append(bytes.substr(i, seq.length));
    } else {
      text.append("\xEF\xBF\xBD");
    }
    i += seq.length;
  }
  return text;
}

}  // namespace lumo
