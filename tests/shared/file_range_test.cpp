#include "shared/file_range.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace lumo {
namespace {

class ReadRangesTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/read-ranges-XXXXXX";
    dir_ = mkdtemp(name);
    for (int i = 0; i < 70000; ++i) bytes_ += static_cast<char>((i * 7 + (i >> 8)) & 0xff);
    std::ofstream(file("a.ttf"), std::ios::binary) << bytes_;
    std::ofstream(file("sparse.ttf")).close();
    std::filesystem::resize_file(file("sparse.ttf"), 100u << 20);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
  std::string bytes_;
};

TEST_F(ReadRangesTest, EachRangeGivesWhatReadRangeGives) {
  const FileRange asked[] = {
      {file("a.ttf"), 0, 65536},    {file("a.ttf"), 1, 3},        {file("a.ttf"), 69000, 65536},
      {file("a.ttf"), 70000, 10},   {file("missing.ttf"), 0, 10}, {dir_, 0, 10},
      {file("a.ttf"), 1000000, 10},
  };
  // Many ranges, so that several threads read them.
  std::vector<FileRange> ranges;
  for (int round = 0; round < 10; ++round)
    ranges.insert(ranges.end(), std::begin(asked), std::end(asked));
  std::vector<Result<std::string>> got = read_ranges(ranges);
  ASSERT_EQ(got.size(), ranges.size());
  for (size_t i = 0; i < ranges.size(); ++i) {
    Result<std::string> alone = read_range(ranges[i].path, ranges[i].offset, ranges[i].length);
    ASSERT_EQ(got[i].ok(), alone.ok()) << i;
    if (alone) {
      EXPECT_EQ(*got[i], *alone) << i;
    } else {
      EXPECT_EQ(got[i].error(), alone.error()) << i;
    }
  }
  EXPECT_EQ(*got[2], bytes_.substr(69000));
  EXPECT_EQ(got[4].error(), "No such file or directory (os error 2)");
}

TEST_F(ReadRangesTest, AllRangesTogetherBringAtMostTheLimit) {
  const std::uint64_t half = kMaxRangeLength / 2;
  std::vector<Result<std::string>> got = read_ranges({
      {file("sparse.ttf"), 0, half},
      {file("a.ttf"), 0, 10},
      {file("sparse.ttf"), 0, half - 10},
      {file("a.ttf"), 0, 1},  // past the limit as asked, though the file is small
      {file("sparse.ttf"), 0, 1},
  });
  ASSERT_TRUE(got[0].ok() && got[1].ok() && got[2].ok());
  EXPECT_EQ(got[0]->size() + got[1]->size() + got[2]->size(), kMaxRangeLength);
  EXPECT_EQ(got[3].error(), "File too large (os error 27)");
  EXPECT_EQ(got[4].error(), "File too large (os error 27)");
  // One range alone reads what read_range reads, whatever it asks for.
  got = read_ranges({{file("a.ttf"), 0, std::uint64_t{1} << 40}});
  EXPECT_EQ(*got[0], bytes_);
  got = read_ranges({{file("sparse.ttf"), 0, kMaxRangeLength + 1}});
  EXPECT_EQ(got[0].error(), "File too large (os error 27)");
  EXPECT_TRUE(read_ranges({}).empty());
}

}  // namespace
}  // namespace lumo
