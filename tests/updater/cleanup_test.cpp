#include "updater/cleanup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <vector>

#include "main/temp_folder.h"

namespace lumo::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;
using testing_support::read_file;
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
  void record(std::vector<std::string> names) {
    std::vector<fs::path> backups;
    for (const auto& name : names) backups.push_back(dir / name);
    ASSERT_TRUE(record_backups(dir, backups));
  }
  void run(const fs::path& folder) {
    delete_old_files(folder, [&](auto d) { sleeps.push_back(d); });
  }

  TempFolder temp;
  const fs::path dir = temp.path();
  std::vector<std::chrono::milliseconds> sleeps;
};

// The program often lives in a folder of the user's: only the backups that an install
// recorded go, not every file that ends in ".old".
TEST_F(DeleteOldFiles, DeletesExactlyTheRecordedBackupsInOneRound) {
  for (const char* name : {"栖墨.old", "lib.so.1.old", "a b'c.old", "栖墨", "notes.old", "X.OLD",
                           ".old", "notes.old.txt", "cold"}) {
    temp.write(name, "content");
  }
  fs::create_directories(dir / "sub");
  temp.write("sub/deep.old", "below the folder");
  record({"栖墨.old", "lib.so.1.old", "a b'c.old"});
  run(dir);
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{".old", "X.OLD", "cold", "notes.old",
                                                     "notes.old.txt", "sub", "栖墨"}));
  EXPECT_TRUE(fs::exists(dir / "sub/deep.old"));
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(DeleteOldFiles, WithoutARecordNothingIsDeleted) {
  temp.write("notes.old", "the user's");
  temp.write("栖墨.old", "a backup of an install before the record");
  run(dir);
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"notes.old", "栖墨.old"}));
}

// Only names of backups directly in the folder count, whatever the record holds; a
// record that is a link is not read.
TEST_F(DeleteOldFiles, ARecordNamesNothingElse) {
  fs::create_directories(dir / "sub");
  temp.write("sub/deep.old", "below");
  temp.write("notes.txt", "the user's");
  temp.write(kBackupRecord, "sub/deep.old\0notes.txt\0../x.old\0..\0"s);
  run(dir);
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{kBackupRecord, "notes.txt", "sub"}));
  EXPECT_TRUE(fs::exists(dir / "sub/deep.old"));

  TempFolder elsewhere;
  elsewhere.write("record", "notes.old\0"s);
  temp.write("notes.old", "the user's");
  fs::remove(dir / kBackupRecord);
  fs::create_symlink(elsewhere / "record", dir / kBackupRecord);
  run(dir);
  EXPECT_TRUE(fs::exists(dir / "notes.old"));
}

TEST_F(DeleteOldFiles, FolderNamedLikeABackupCostsFiveRoundsTwoSecondsApart) {
  temp.write("stuck.old/inside", "a folder, not a backup");
  temp.write("栖墨.old", "backup");
  record({"stuck.old", "栖墨.old"});
  run(dir);
  EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(5, 2000ms));
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{kBackupRecord, "stuck.old"}));
  EXPECT_TRUE(fs::exists(dir / "stuck.old/inside"));
  // What is left stays recorded for the next start.
  EXPECT_EQ(read_file(dir / kBackupRecord), "stuck.old\0"s);
}

TEST_F(DeleteOldFiles, RetriesUntilARoundSucceeds) {
  temp.write("held.old/inside", "held");
  record({"held.old", "gone.old"});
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

TEST_F(DeleteOldFiles, InstallsAddToTheRecord) {
  record({"a.old", "b.old"});
  record({"b.old", "c.old", "not-a-backup"});
  EXPECT_EQ(read_file(dir / kBackupRecord), "a.old\0b.old\0c.old\0"s);
}

// A FIFO at the record's name would hold up an open that waits for its other end; a folder
// there is not a record either. Neither is opened so, both are reported, no backup goes.
TEST_F(DeleteOldFiles, ARecordThatIsNotAPlainFileIsReportedWithoutWaiting) {
  const fs::path record = dir / kBackupRecord;
  for (const char* kind : {"fifo", "folder"}) {
    temp.write("a.old", "backup");
    if (kind == "fifo"s) {
      ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
    } else {
      fs::create_directory(record);
    }
    auto done = std::async(std::launch::async, [&] {
      run(dir);
      return record_backups(dir, {dir / "b.old"});
    });
    if (done.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << kind << ": waits in the open";
      ::close(::open(record.c_str(), O_RDWR | O_NONBLOCK));  // lets it go on
    }
    Status recorded = done.get();
    ASSERT_FALSE(recorded.ok()) << kind;
    EXPECT_EQ(recorded.error(),
              "「" + record.string() + "」不是普通文件，栖墨没法记下更新留下的备份");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{kBackupRecord, "a.old"})) << kind;
    fs::remove(record);
  }
}

// A name an earlier install recorded as its backup may be a file of the current program
// now: the install that placed it takes it off the record.
TEST_F(DeleteOldFiles, FilesJustPlacedLeaveTheRecord) {
  record({"data.old", "a.old"});
  ASSERT_TRUE(record_backups(dir, {dir / "栖墨.old"}, {dir / "栖墨", dir / "DATA.old"}));
  EXPECT_EQ(read_file(dir / kBackupRecord), "a.old\0栖墨.old\0"s);
}

TEST_F(DeleteOldFiles, MissingFolderEndsAtOnce) {
  run(dir / "missing");
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(DeleteOldFiles, CleanupThreadDeletesTheBackupsOfTheGivenFolder) {
  temp.write("栖墨.old", "backup");
  temp.write("栖墨", "program");
  record({"栖墨.old"});
  std::thread(cleanup_thread_main, dir).join();
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"栖墨"});
}

}  // namespace
}  // namespace lumo::updater
