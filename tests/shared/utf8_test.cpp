#include "shared/utf8.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

TEST(Utf8, AcceptsOnlyWellFormedSequences) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain.ttf", true},
      {"思源黑体.otf", true},
      {"\xF0\x9F\x98\x80", true},
      {"a\xFF"
       "b",
       false},
      {"\xC0\xAF", false},          // overlong "/"
      {"\xED\xA0\x80", false},      // a UTF-16 surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xE6\x80", false},          // cut short at the end
      {"\xE6\x80"
       "x",
       false},  // cut short before ASCII
  };
  for (const auto& [bytes, valid] : cases) {
    EXPECT_EQ(is_valid_utf8(bytes), valid) << testing::PrintToString(bytes);
  }
}

TEST(PathText, KeepsUtf8AndWritesOtherBytesAsPrivateUseCharacters) {
  const struct {
    std::string path;
    std::string text;
  } cases[] = {
      {"/home/mo/思源黑体.otf", "/home/mo/思源黑体.otf"},
      // "宋体.ttf" in GBK: every byte of it is outside UTF-8 here.
      {"/f/\xCB\xCE\xCC\xE5.ttf", "/f/\uEFCB\uEFCE\uEFCC\uEFE5.ttf"},
      {"\xE6\x80", "\uEFE6\uEF80"},            // cut short at the end
      {"\xED\xA0\x80", "\uEFED\uEFA0\uEF80"},  // a UTF-16 surrogate
      {"\xC0\xAF", "\uEFC0\uEFAF"},            // overlong "/"
      {"a\xFF\xE6\x80\x9D", "a\uEFFF\u601D"},  // stray byte before a character
      // A name that holds one of the escape characters itself keeps it apart.
      {"\uEF80\uEFFF\uEF7F\uF000", "\uEFEE\uEFBE\uEF80\uEFEE\uEFBF\uEFBF\uEF7F\uF000"},
  };
  for (const auto& c : cases) {
    const std::string text = path_to_text(c.path);
    EXPECT_EQ(text, c.text) << testing::PrintToString(c.path);
    EXPECT_TRUE(is_valid_utf8(text));
    EXPECT_EQ(text_to_path(text), c.path) << testing::PrintToString(c.path);
  }
}

TEST(PathText, EveryByteStringComesBackAndJoinedTextsJoinTheirPaths) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  for (size_t cut = 0; cut <= all.size(); cut += 7) {
    const std::string a = all.substr(0, cut);
    const std::string b = all.substr(cut);
    EXPECT_EQ(text_to_path(path_to_text(a + b)), a + b);
    EXPECT_EQ(text_to_path(path_to_text(a) + path_to_text(b)), a + b) << cut;
  }
}

TEST(PathText, TextThatLooksCutShortPassesAsItIs) {
  for (const std::string text : {"\xEE\xBE", "x\xEE",
                                 "\xEE\xBE"
                                 "a"}) {
    EXPECT_EQ(text_to_path(text), text);
  }
}

}  // namespace
}  // namespace lumo
