#include "updater/cleanup.h"

#include <gtest/gtest.h>

#include <vector>

#include "temp_dir.h"

namespace lumo::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;
using testing::write_file;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DeleteOldFiles, DeletesExactlyTheBackupsInOneRound) {
  TempDir dir;
  for (const char* name : {"栖墨.old", "lib.so.1.old", "a b'c.old", "栖墨", "X.OLD", ".old",
                           "notes.old.txt", "old", "cold"}) {
    write_file(dir.path() / name, "content");
  }
  fs::create_directories(dir.path() / "sub");
  write_file(dir.path() / "sub/deep.old", "below the folder");
  std::vector<std::chrono::milliseconds> sleeps;
  delete_old_files(dir.path(), [&](auto d) { sleeps.push_back(d); });
  EXPECT_EQ(
      names_in(dir.path()),
      (std::vector<std::string>{".old", "X.OLD", "cold", "notes.old.txt", "old", "sub", "栖墨"}));
  EXPECT_TRUE(fs::exists(dir.path() / "sub/deep.old"));
  EXPECT_TRUE(sleeps.empty());
}

TEST(DeleteOldFiles, FolderNamedLikeABackupCostsFiveRoundsTwoSecondsApart) {
  TempDir dir;
  write_file(dir.path() / "stuck.old/inside", "a folder, not a backup");
  write_file(dir.path() / "栖墨.old", "backup");
  std::vector<std::chrono::milliseconds> sleeps;
  delete_old_files(dir.path(), [&](auto d) { sleeps.push_back(d); });
  EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(5, 2000ms));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"stuck.old"});
  EXPECT_TRUE(fs::exists(dir.path() / "stuck.old/inside"));
}

TEST(DeleteOldFiles, RetriesUntilARoundSucceeds) {
  TempDir dir;
  write_file(dir.path() / "held.old/inside", "held");
  std::vector<std::chrono::milliseconds> sleeps;
  delete_old_files(dir.path(), [&](auto d) {
    sleeps.push_back(d);
    // Whatever held the backup lets go during the second wait; a file takes its place.
    if (sleeps.size() == 2) {
      fs::remove_all(dir.path() / "held.old");
      write_file(dir.path() / "held.old", "now a file");
    }
  });
  EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(2, 2000ms));
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(DeleteOldFiles, MissingFolderEndsAtOnce) {
  TempDir dir;
  std::vector<std::chrono::milliseconds> sleeps;
  delete_old_files(dir.path() / "missing", [&](auto d) { sleeps.push_back(d); });
  EXPECT_TRUE(sleeps.empty());
}

TEST(CleanupThreadMain, DeletesTheBackupsOfTheGivenFolder) {
  TempDir dir;
  write_file(dir.path() / "栖墨.old", "backup");
  write_file(dir.path() / "栖墨", "program");
  std::thread(cleanup_thread_main, dir.path()).join();
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"栖墨"});
}

}  // namespace
}  // namespace lumo::updater
