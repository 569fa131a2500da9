#include "bridge/bridge_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "bridge/remote_folder.h"
#include "shared/os_error.h"

namespace lumo::bridge {
namespace {

struct LineCase {
  std::string line;
  std::string reply;
};

TEST(AnswerLine, GivesEveryRequestOneReplyWithItsId) {
  const std::string no_program = NO_DESIGN_PROGRAM;
  const LineCase cases[] = {
      {R"({"a":{},"id":7,"m":"target"})", R"({"data":{"current":null},"id":7,"ok":true})"},
      {R"({"a":{"action":"check"},"id":8,"m":"perm"})",
       R"({"data":{"ax":false,"state":"ok"},"id":8,"ok":true})"},
      {R"({"a":{"action":"settings"},"id":9,"m":"perm"})",
       R"({"data":{"ax":false,"state":"ok"},"id":9,"ok":true})"},
      {R"({"a":{"codes":{}},"id":10,"m":"jsx"})",
       R"({"error":")" + no_program + R"(","id":10,"ok":false})"},
      {R"({"a":{"action":"fonts"},"id":11,"m":"cdr"})",
       R"({"error":")" + no_program + R"(","id":11,"ok":false})"},
      {R"({"a":null,"id":12,"m":"Target"})",
       R"({"error":"不支持的操作：Target","id":12,"ok":false})"},
      {R"({"id":13,"m":"target"})", R"({"data":{"current":null},"id":13,"ok":true})"},
      {R"({"a":{},"id":14,"m":"fontOn"})",
       R"({"error":"缺少字体文件列表 paths","id":14,"ok":false})"},
      {R"({"a":{"url":"ftp://example.com/a.zip"},"id":15,"m":"shop"})",
       R"({"error":"只能打开 http 或 https 网址：ftp://example.com/a.zip","id":15,"ok":false})"},
      // A text argument of another type counts as the empty text.
      {R"({"a":{"path":5},"id":18,"m":"remote"})",
       R"({"error":")" + os_error_text(ENOENT) + R"(","id":18,"ok":false})"},
      // Lines that are no request.
      {"", R"({"error":"请求不是有效的 JSON 对象","id":0,"ok":false})"},
      {"progress 50%", R"({"error":"请求不是有效的 JSON 对象","id":0,"ok":false})"},
      {"[1,2]", R"({"error":"请求不是有效的 JSON 对象","id":0,"ok":false})"},
      {"\"\xff\"", R"({"error":"请求不是有效的 JSON 对象","id":0,"ok":false})"},
      {R"({"a":{},"m":"target"})", R"({"error":"请求缺少有效的 id","id":0,"ok":false})"},
      {R"({"a":{},"id":-3,"m":"target"})", R"({"error":"请求缺少有效的 id","id":0,"ok":false})"},
      {R"({"a":{},"id":"4","m":"target"})", R"({"error":"请求缺少有效的 id","id":0,"ok":false})"},
      {R"({"a":{},"id":16})", R"({"error":"请求缺少方法名 m","id":16,"ok":false})"},
      {R"({"a":{},"id":17,"m":5})", R"({"error":"请求缺少方法名 m","id":17,"ok":false})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer_line(c.line), c.reply) << c.line;
  }
}

TEST(Remote, LocalFoldersAreNotOnTheNetwork) {
  char dir[] = "/tmp/lumo-remote-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  for (const char* path : {static_cast<const char*>(dir), "/", "/proc"}) {
    Result<Json> remote = is_remote_folder(path);
    ASSERT_TRUE(remote.ok()) << path << ": " << remote.error();
    EXPECT_EQ(*remote, Json(false)) << path;
  }
  rmdir(dir);
}

TEST(Remote, AMissingFolderIsAnError) {
  Result<Json> remote = is_remote_folder("/no/such/folder/here");
  ASSERT_FALSE(remote.ok());
  EXPECT_EQ(remote.error(), os_error_text(ENOENT));
  EXPECT_FALSE(is_remote_folder("").ok());
}

TEST(Remote, NamesNetworkMountTypes) {
  for (const char* type : {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs", "fuse.rclone",
                           "fuse.gvfsd-fuse", "9p", "ceph"}) {
    EXPECT_TRUE(is_network_fs_type(type)) << type;
  }
  for (const char* type : {"ext4", "btrfs", "tmpfs", "fuse", "fuse.ntfs-3g", "fuseblk", "overlay",
                           "vfat", "", "nfsd"}) {
    EXPECT_FALSE(is_network_fs_type(type)) << type;
  }
}

}  // namespace
}  // namespace lumo::bridge
