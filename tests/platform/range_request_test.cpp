#include "platform/range_request.h"

#include <gtest/gtest.h>

namespace lumo::platform {
namespace {

TEST(RangeRequestTest, ReadsThePathAndTheRange) {
  struct Case {
    const char* path;
    const char* query;
    const char* file;
    std::uint64_t offset, length;
  } cases[] = {
      {"/%2Fusr%2Fshare%2Ffonts%2Fa.ttf", "offset=0&length=65536", "/usr/share/fonts/a.ttf", 0,
       65536},
      {"/%2Ffonts%2F%E5%AE%8B%20%25.ttc", "length=4&offset=12", "/fonts/宋 %.ttc", 12, 4},
      {"/%2Ff", "offset=18446744073709551615&length=0", "/f", 18446744073709551615u, 0},
  };
  for (const auto& c : cases) {
    Result<RangeRequest> got = range_request_from_url(c.path, c.query);
    ASSERT_TRUE(got.ok()) << c.path << "?" << c.query << ": " << got.error();
    EXPECT_EQ(got->path, c.file);
    EXPECT_EQ(got->offset, c.offset);
    EXPECT_EQ(got->length, c.length);
  }
}

TEST(RangeRequestTest, RefusesWhatIsNotOneRange) {
  const std::pair<const char*, const char*> cases[] = {
      {"/%2Ff", ""},
      {"/%2Ff", "offset=1"},
      {"/%2Ff", "length=1"},
      {"/%2Ff", "offset=1&length=2&offset=3"},
      {"/%2Ff", "offset=1&length=2&mode=x"},
      {"/%2Ff", "offset=-1&length=2"},
      {"/%2Ff", "offset=1e3&length=2"},
      {"/%2Ff", "offset=&length=2"},
      {"/%2Ff", "offset&length=2"},
      {"/%2Ff", "offset=1&length=18446744073709551616"},
      {"/%2Ff%zz", "offset=1&length=2"},
      {"/%2Ff%00", "offset=1&length=2"},
  };
  for (const auto& [path, query] : cases) {
    EXPECT_FALSE(range_request_from_url(path, query).ok()) << path << "?" << query;
  }
}

}  // namespace
}  // namespace lumo::platform
