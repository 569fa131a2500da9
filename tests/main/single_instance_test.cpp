#include "main/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "shared/os_error.h"

namespace lumo {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lumo-single-XXXXXX";
    dir = mkdtemp(tmpl);
    lock_path = dir + "/" + SINGLE_INSTANCE_MUTEX;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Another open file description holds the lock, as another process would.
  int hold_lock() {
    int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    return fd;
  }

  std::string dir;
  std::string lock_path;
};

TEST_F(SingleInstanceTest, AFreeLockMakesTheFirstInstanceAtOnce) {
  auto start = Clock::now();
  EXPECT_EQ(*acquire_single_instance(lock_path), Instance::First);
  EXPECT_LT(Clock::now() - start, milliseconds(100));
  // ... and it keeps the lock: the next one cannot take it.
  int fd = open(lock_path.c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
  close(fd);
}

TEST_F(SingleInstanceTest, AHeldLockGivesUpAfterThreeSeconds) {
  int holder = hold_lock();
  auto start = Clock::now();
  EXPECT_EQ(*acquire_single_instance(lock_path), Instance::Later);
  auto waited = Clock::now() - start;
  EXPECT_GT(waited, milliseconds(3000));
  EXPECT_LT(waited, milliseconds(3000) + 2 * RETRY_INTERVAL + milliseconds(100));
  close(holder);
}

TEST_F(SingleInstanceTest, ALockReleasedWithinTheWaitIsTakenAtTheNextAttempt) {
  int holder = hold_lock();
  std::thread release([holder] {
    std::this_thread::sleep_for(milliseconds(1000));
    close(holder);
  });
  auto start = Clock::now();
  EXPECT_EQ(*acquire_single_instance(lock_path), Instance::First);
  auto waited = Clock::now() - start;
  release.join();
  EXPECT_GE(waited, milliseconds(1000));
  EXPECT_LT(waited, milliseconds(1000) + RETRY_INTERVAL + milliseconds(100));
}

// Something no instance could ever hold at the lock's name is an error naming it, at once:
// counted as held, every start would end without a word. A link is never followed.
TEST_F(SingleInstanceTest, ALockThatIsNotAPrivatePlainFileFailsAtOnceNamingIt) {
  struct Case {
    const char* name;
    std::function<std::string()> plant;  // answers the path to lock
    std::string reason;
  };
  const std::string target = dir + "/elsewhere";
  const std::string not_ours = ": 不是当前用户自己的普通文件";
  const std::vector<Case> cases = {
      {"link",
       [&] {
         std::filesystem::create_symlink(target, lock_path);
         return lock_path;
       },
       not_ours},
      {"folder",
       [&] {
         std::filesystem::create_directory(lock_path);
         return lock_path;
       },
       not_ours},
      {"fifo",
       [&] {
         mkfifo(lock_path.c_str(), 0600);
         return lock_path;
       },
       not_ours},
      {"missing folder", [&] { return dir + "/missing/lock"; }, ": " + os_error_text(ENOENT)},
  };
  for (const Case& c : cases) {
    const std::string path = c.plant();
    auto start = Clock::now();
    Result<Instance> instance = acquire_single_instance(path);
    EXPECT_LT(Clock::now() - start, milliseconds(1000)) << c.name;
    ASSERT_FALSE(instance.ok()) << c.name;
    EXPECT_EQ(instance.error(), path + c.reason);
    EXPECT_FALSE(std::filesystem::exists(target)) << c.name;
    std::filesystem::remove(lock_path);
  }
}

TEST_F(SingleInstanceTest, ALockFileOfAnotherUserFailsTheStartNamingIt) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  close(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_EQ(chown(lock_path.c_str(), 65534, 65534), 0);
  Result<Instance> instance = acquire_single_instance(lock_path);
  ASSERT_FALSE(instance.ok());
  EXPECT_EQ(instance.error(), lock_path + ": 不是当前用户自己的普通文件");
}

TEST_F(SingleInstanceTest, ALockFileOpenToOthersIsMadePrivate) {
  close(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  chmod(lock_path.c_str(), 0666);
  EXPECT_EQ(*acquire_single_instance(lock_path), Instance::First);
  struct stat st {};
  ASSERT_EQ(stat(lock_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SingleInstanceTest, AnUnusableRuntimeFolderFailsTheStartNamingIt) {
  // No runtime dir, and the boot's folder in the cache is a link someone planted.
  std::string boot;
  std::ifstream("/proc/sys/kernel/random/boot_id") >> boot;
  const std::string planted = dir + "/lumo-" + boot;
  std::filesystem::create_directory_symlink("/", planted);
  const char* saved = getenv("XDG_RUNTIME_DIR");
  std::string saved_value = saved ? saved : "";
  unsetenv("XDG_RUNTIME_DIR");
  setenv("XDG_CACHE_HOME", dir.c_str(), 1);

  testing::internal::CaptureStderr();
  int code = program_main();
  std::string said = testing::internal::GetCapturedStderr();
  if (saved) setenv("XDG_RUNTIME_DIR", saved_value.c_str(), 1);
  unsetenv("XDG_CACHE_HOME");

  EXPECT_EQ(code, 101);
  EXPECT_EQ(said, "栖墨启动失败: " + planted + ": 不是当前用户自己的文件夹\n");
}

TEST_F(SingleInstanceTest, SignalingWithoutAListenerDoesNothing) {
  signal_show(dir + "/" + SHOW_EVENT);
  signal_show(std::string(200, 'x'));
  EXPECT_FALSE(std::filesystem::exists(dir + "/" + SHOW_EVENT));
}

}  // namespace
}  // namespace lumo
