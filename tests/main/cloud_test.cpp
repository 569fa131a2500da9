#include "main/cloud.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "temp_folder.h"

namespace lumo {
namespace {

using testing_support::TempFolder;

constexpr const char* kClientMissing = "没有找到网盘客户端，请先安装，或者从开始菜单打开它";

class CloudTest : public ::testing::Test {
 protected:
  void make_dir(const std::string& name) { std::filesystem::create_directories(home / name); }
  Json rows() { return list_cloud_dirs(places); }

  TempFolder home;
  TempFolder opt;
  CloudPlaces places{home.path(), opt / "baidunetdisk"};
};

TEST_F(CloudTest, NothingFoundGivesEmptyFolders) {
  EXPECT_EQ(rows().dump(), R"([{"dir":"","installed":false,"kind":"baidu","name":"百度网盘"},)"
                           R"({"dir":"","installed":false,"kind":"quark","name":"夸克网盘"}])");
}

TEST_F(CloudTest, DownloadsIsTheFallbackOfBoth) {
  make_dir("Downloads");
  Json dirs = rows();
  EXPECT_EQ(dirs[0]["dir"], home / "Downloads");
  EXPECT_EQ(dirs[1]["dir"], home / "Downloads");
}

TEST_F(CloudTest, EachClientsOwnFolderComesFirst) {
  make_dir("Downloads/夸克网盘");
  home.write("BaiduNetdiskDownload", "");  // a file of that name counts as found
  Json dirs = rows();
  EXPECT_EQ(dirs[0]["dir"], home / "BaiduNetdiskDownload");
  EXPECT_EQ(dirs[1]["dir"], home.path() + "/Downloads/夸克网盘");
}

TEST_F(CloudTest, BaiduCountsAsInstalledWhenItsFolderExistsQuarkNever) {
  std::filesystem::create_directories(places.baidu_install);
  Json dirs = rows();
  EXPECT_EQ(dirs[0]["installed"], true);
  EXPECT_EQ(dirs[0]["dir"], "");
  EXPECT_EQ(dirs[1]["installed"], false);
}

// A home whose name is not UTF-8 reaches the page in the lossless path encoding.
TEST_F(CloudTest, FoldersTravelAsPathText) {
  places.home = home / "\xD7\xD6";
  std::filesystem::create_directories(places.home + "/Downloads");
  Json dirs = rows();
  EXPECT_EQ(dirs[0]["dir"], home.path() + "/\uEFD7\uEFD6/Downloads");
  EXPECT_NO_THROW(dirs.dump());
}

TEST_F(CloudTest, OpenCloudWithoutAClientFails) {
  for (const char* kind : {"baidu", "quark", "", "Baidu"}) {
    NativeReply reply = open_cloud_client(kind, places);
    ASSERT_FALSE(reply.ok()) << kind;
    EXPECT_EQ(reply.error(), kClientMissing) << kind;
  }
}

TEST_F(CloudTest, OpenCloudStartsOnlyTheBaiduClient) {
  const std::string marker = opt / "started";
  const std::string client =
      opt.write("baidunetdisk/baidunetdisk", "#!/bin/sh\necho \"$#\" > '" + marker + "'\n");
  ASSERT_EQ(::chmod(client.c_str(), 0755), 0);

  // Any other kind looks for the Quark client, which Linux does not have.
  for (const char* kind : {"Baidu", "BAIDU", "quark", ""}) {
    NativeReply reply = open_cloud_client(kind, places);
    ASSERT_FALSE(reply.ok()) << kind;
    EXPECT_EQ(reply.error(), kClientMissing);
  }
  EXPECT_FALSE(std::filesystem::exists(marker));

  NativeReply reply = open_cloud_client("baidu", places);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(*reply, true);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (testing_support::read_file(marker).empty() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(testing_support::read_file(marker), "0\n");  // started without arguments
}

TEST_F(CloudTest, OpenCloudPassesOnTheSystemErrorOfAFailedStart) {
  opt.write("baidunetdisk/baidunetdisk", "not a program");  // not executable
  NativeReply reply = open_cloud_client("baidu", places);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace lumo
