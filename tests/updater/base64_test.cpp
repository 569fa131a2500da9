#include "updater/encoding.h"

#include <gtest/gtest.h>

namespace lumo::updater {
namespace {

TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"Example Sans", true},
      {"华康黑体 · 華康黑體", true},
      {"\xf0\x9f\x98\x80", true},       // U+1F600
      {"\xf4\x8f\xbf\xbf", true},       // U+10FFFF
      {std::string("a\0b", 3), true},   // NUL is a character
      {"\xb0\xa1", false},              // GBK
      {"\xc0\xaf", false},              // overlong "/"
      {"\xe0\x80\xaf", false},          // overlong "/"
      {"\xed\xa0\x80", false},          // surrogate U+D800
      {"\xf4\x90\x80\x80", false},      // above U+10FFFF
      {"\xe4\xbd", false},              // cut short
      {"\xe4\xbd\x41", false},          // bad continuation
      {"\x80", false},                  // stray continuation
      {"\xf8\x88\x80\x80\x80", false},  // five-byte form
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
  }
}

TEST(DecodeBase64, AcceptsOnlyStrictStandardBase64) {
  const struct {
    std::string text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"+/+/", "\xfb\xff\xbf"},
      {"Zg", std::nullopt},        // padding missing
      {"Zg=", std::nullopt},       // length not a multiple of 4
      {"Zh==", std::nullopt},      // leftover bits set
      {"Zm9=", std::nullopt},      // leftover bits set
      {"-_-_", std::nullopt},      // URL-safe alphabet
      {"Zm9v\n", std::nullopt},    // whitespace
      {"Z===", std::nullopt},      // too much padding
      {"Zg==Zg==", std::nullopt},  // padding inside
  };
  for (const auto& c : cases) EXPECT_EQ(decode_base64(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace lumo::updater
