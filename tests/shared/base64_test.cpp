#include "shared/base64.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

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
}  // namespace lumo
