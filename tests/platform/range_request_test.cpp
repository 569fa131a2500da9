#include "platform/range_request.h"

#include <gtest/gtest.h>

#include <string>

namespace lumo::platform {
namespace {

TEST(RangeRequestTest, ReadsThePathsAndTheRanges) {
  // A name that is not UTF-8 (the byte 0xE9) arrives in the paths' lossless text form.
  Result<std::vector<FileRange>> got =
      ranges_from_request(R"([["/usr/share/fonts/a.ttf",0,65536],["/fonts/宋 %.ttc",12,4],)"
                          R"(["/f\uefe9",18446744073709551615,0]])");
  ASSERT_TRUE(got.ok()) << got.error();
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[0].path, "/usr/share/fonts/a.ttf");
  EXPECT_EQ((*got)[0].length, 65536u);
  EXPECT_EQ((*got)[1].path, "/fonts/宋 %.ttc");
  EXPECT_EQ((*got)[1].offset, 12u);
  EXPECT_EQ((*got)[2].path, "/f\xe9");
  EXPECT_EQ((*got)[2].offset, 18446744073709551615u);
  EXPECT_TRUE(ranges_from_request("[]").ok());
}

TEST(RangeRequestTest, RefusesWhatIsNotAListOfRanges) {
  const std::string too_many = [] {
    std::string body = "[";
    for (size_t i = 0; i <= kMaxRangesPerRequest; ++i) body += i ? ",[\"/f\",0,1]" : "[\"/f\",0,1]";
    return body + "]";
  }();
  const std::string too_long = "[[\"/" + std::string(kMaxRangeRequestBytes, 'a') + "\",0,1]]";
  // Nested deeper than a stack of frames, one per level, could hold.
  const std::string deep = "[" + std::string(1000000, '[') + std::string(1000000, ']') + "]";
  const std::string cases[] = {
      "",
      "{}",
      "[[\"/f\",0,1]",
      "[[\"/f\",0]]",
      "[[\"/f\",0,1,2]]",
      "[[1,0,1]]",
      "[[\"/f\",-1,2]]",
      "[[\"/f\",1.0,2]]",
      "[[\"/f\",1e3,2]]",
      "[[\"/f\",\"1\",2]]",
      "[[\"/f\",1,18446744073709551616]]",
      "[[\"/f\\u0000\",1,2]]",
      "[\"/f\"]",
      too_many,
      too_long,
      deep,
  };
  for (const std::string& body : cases) {
    Result<std::vector<FileRange>> got = ranges_from_request(body);
    ASSERT_FALSE(got.ok()) << body.substr(0, 80);
    EXPECT_EQ(got.error().rfind("ranged read: ", 0), 0u) << got.error();
  }
}

TEST(RangeRequestTest, TheReplyListsEachRangeThenCarriesTheBytes) {
  std::vector<Result<std::string>> results;
  results.emplace_back(std::string("ab\ncd", 5));
  results.emplace_back(Error{"No such file or directory (os error 2)"});
  results.emplace_back(std::string());
  results.emplace_back(std::string("\x00\xff", 2));
  EXPECT_EQ(range_reply(results), "[5,\"No such file or directory (os error 2)\",0,2]\nab\ncd" +
                                      std::string("\0\xff", 2));
  EXPECT_EQ(range_reply({}), "[]\n");
}

}  // namespace
}  // namespace lumo::platform
