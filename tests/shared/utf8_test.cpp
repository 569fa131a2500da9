#include "shared/utf8.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

struct Utf8Case {
  std::string bytes;
  bool valid;
  std::string lossy;
};

TEST(Utf8, ReplacesEachMaximalInvalidSubpartOnce) {
  const std::string fffd = "\xEF\xBF\xBD";
  const Utf8Case cases[] = {
      {"", true, ""},
      {"plain.ttf", true, "plain.ttf"},
      {"思源黑体.otf", true, "思源黑体.otf"},
      {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       false, "a" + fffd + "b"},
      {"\xC0\xAF", false, fffd + fffd},                        // overlong "/"
      {"\xED\xA0\x80", false, fffd + fffd + fffd},             // a UTF-16 surrogate
      {"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},  // past U+10FFFF
      {"\xE6\x80", false, fffd},                               // cut short at the end
      {"\xE6\x80"
       "x",
       false, fffd + "x"},  // cut short before ASCII
      {"\xF0\x9F\x98"
       "\xE6\x80\x9D",
       false, fffd + "\xE6\x80\x9D"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    EXPECT_EQ(lossy_utf8(c.bytes), c.lossy) << testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace lumo
