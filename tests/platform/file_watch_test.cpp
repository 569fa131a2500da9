#include "platform/file_watch.h"

#include <gtest/gtest.h>

namespace lumo::platform {
namespace {

TEST(FileWatchTest, NetworkFileSystemsReportNoChanges) {
  const std::pair<unsigned long, bool> cases[] = {
      {0xEF53, true},       // ext4
      {0x01021994, true},   // tmpfs
      {0x9123683E, true},   // btrfs
      {0x6969, false},      // NFS
      {0xFF534D42, false},  // CIFS
      {0xFE534D42, false},  // SMB2
      {0x65735546, false},  // FUSE (sshfs)
      {0x01021997, false},  // 9P
  };
  for (auto [type, reports] : cases) {
    EXPECT_EQ(reports_changes_of_type(static_cast<long>(type)), reports) << std::hex << type;
  }
}

TEST(FileWatchTest, AFileThatIsNotThereYetIsJudgedByItsFolder) {
  EXPECT_TRUE(reports_changes("/tmp/no such folder/nor this/library.json"));
  EXPECT_TRUE(reports_changes("/"));
}

}  // namespace
}  // namespace lumo::platform
