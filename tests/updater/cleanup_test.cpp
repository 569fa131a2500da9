#include "updater/cleanup.h"

#include <gtest/gtest.h>

#include <vector>

#include "main/temp_folder.h"

namespace lumo::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::TempFolder;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class DeleteOldFiles : public ::testing::Test {
 protected:
  void run(const fs::path& folder) {
    delete_old_files(folder, [&](auto d) { sleeps.push_back(d); });
  }

  TempFolder temp;
  const fs::path dir = temp.path();
  std::vector<std::chrono::milliseconds> sleeps;
};

TEST_F(DeleteOldFiles, DeletesExactlyTheBackupsInOneRound) {
  for (const char* name : {"栖墨.old", "lib.so.1.old", "a b'c.old", "栖墨", "X.OLD", ".old",
                           "notes.old.txt", "old", "cold"}) {
    temp.write(name, "content");
  }
  fs::create_directories(dir / "sub");
  temp.write("sub/deep.old", "below the folder");
  run(dir);
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{".old", "X.OLD", "cold", "notes.old.txt",
                                                     "old", "sub", "栖墨"}));
  EXPECT_TRUE(fs::exists(dir / "sub/deep.old"));
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(DeleteOldFiles, FolderNamedLikeABackupCostsFiveRoundsTwoSecondsApart) {
  temp.write("stuck.old/inside", "a folder, not a backup");
  temp.write("栖墨.old", "backup");
  run(dir);
  EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(5, 2000ms));
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"stuck.old"});
  EXPECT_TRUE(fs::exists(dir / "stuck.old/inside"));
}

TEST_F(DeleteOldFiles, RetriesUntilARoundSucceeds) {
  temp.write("held.old/inside", "held");
  delete_old_files(dir, [&](auto d) {
    sleeps.push_back(d);
    // Whatever held the backup lets go during the second wait; a file takes its place.
    if (sleeps.size() == 2) {
      fs::remove_all(dir / "held.old");
      temp.write("held.old", "now a file");
    }
  });
  EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(2, 2000ms));
  EXPECT_TRUE(names_in(dir).empty());
}

TEST_F(DeleteOldFiles, MissingFolderEndsAtOnce) {
  run(dir / "missing");
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(DeleteOldFiles, CleanupThreadDeletesTheBackupsOfTheGivenFolder) {
  temp.write("栖墨.old", "backup");
  temp.write("栖墨", "program");
  std::thread(cleanup_thread_main, dir).join();
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"栖墨"});
}

}  // namespace
}  // namespace lumo::updater
