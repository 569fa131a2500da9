#include "shared/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "shared/os_error.h"

namespace lumo {
namespace {

// Every line read_lines cuts from `fd`.
std::vector<std::string> all_lines(int fd) {
  std::vector<std::string> lines;
  read_lines(fd, [&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
  return lines;
}

// The lines read_lines cuts from `bytes`, written in pieces of `chunk` bytes.
std::vector<std::string> cut(const std::string& bytes, size_t chunk = 1 << 20) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    for (size_t at = 0; at < bytes.size(); at += chunk) {
      EXPECT_TRUE(write_all(fds[1], std::string_view(bytes).substr(at, chunk)).ok());
    }
    close(fds[1]);
  });
  std::vector<std::string> lines = all_lines(fds[0]);
  writer.join();
  close(fds[0]);
  return lines;
}

TEST(ReadLines, CutsAtLineBreaksAndDropsOneCarriageReturnBeforeThem) {
  using Lines = std::vector<std::string>;
  const std::pair<std::string, Lines> cases[] = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\r\n", {"a\r"}},
      {"a\rb\n", {"a\rb"}},
      {"\n\r\n", {"", ""}},
      {"a\nlast", {"a", "last"}},
      {"a\nlast\r", {"a", "last\r"}},
      {"\xff\xfe\n", {"\xff\xfe"}},
  };
  for (const auto& [bytes, lines] : cases) {
    EXPECT_EQ(cut(bytes), lines) << bytes;
    EXPECT_EQ(cut(bytes, 1), lines) << bytes << " (one byte at a time)";
  }
}

TEST(ReadLines, GathersLinesLongerThanItsBuffer) {
  const std::string long_line(20000, 'x');
  EXPECT_EQ(cut(long_line + "\r\nshort\n" + long_line, 3000),
            (std::vector<std::string>{long_line, "short", long_line}));
}

TEST(ReadLines, StopsWhenTheReceiverSaysSo) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_TRUE(write_all(fds[1], "one\nstop\nthree\n").ok());
  close(fds[1]);
  std::vector<std::string> lines;
  read_lines(fds[0], [&](std::string_view line) {
    lines.emplace_back(line);
    return line != "stop";
  });
  close(fds[0]);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "stop"}));
}

TEST(WriteAll, ABrokenPipeIsAnErrorNotASignal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  Status written = write_all(fds[1], "lost\n");
  close(fds[1]);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), os_error_text(EPIPE));
}

// The program as main sets it up, under a file-size limit of 4096 bytes; both go back
// afterwards.
class UnderFileSizeLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sigaction(SIGXFSZ, nullptr, &saved_action_), 0);
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_limit_), 0);
    report_oversized_writes_as_errors();
    rlimit small = saved_limit_;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  }
  void TearDown() override {
    setrlimit(RLIMIT_FSIZE, &saved_limit_);
    sigaction(SIGXFSZ, &saved_action_, nullptr);
  }

  const std::string file_ = ::testing::TempDir() + "/over-the-limit";

 private:
  struct sigaction saved_action_ {};
  rlimit saved_limit_{};
};

TEST_F(UnderFileSizeLimit, AWritePastTheLimitIsAnErrorNotTheEndOfTheProcess) {
  int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  Status written = write_all(fd, std::string(8192, 'x'));
  close(fd);
  unlink(file_.c_str());
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), os_error_text(EFBIG));
}

// A child gets the signal's default back: a program that relies on it (a shell pipeline
// stopping at the limit) behaves as it would started from a terminal.
TEST_F(UnderFileSizeLimit, AChildGetsTheDefaultBack) {
  auto child = spawn_child({"/bin/sh", "-c", "head -c 8192 /dev/zero > '" + file_ + "'"});
  ASSERT_TRUE(child.ok()) << child.error();
  auto status = wait_child(child->pid);
  unlink(file_.c_str());
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(*status, 128 + SIGXFSZ);
}

TEST(WriteAll, GivesUpAtTheDeadlineWhenNobodyReads) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  const auto start = std::chrono::steady_clock::now();
  Status written =
      write_all(fds[1], std::string(1 << 20, 'x'), start + std::chrono::milliseconds(100));
  EXPECT_EQ(written.error(), os_error_text(ETIMEDOUT));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  close(fds[0]);
  close(fds[1]);
}

TEST(SpawnChild, AMissingProgramIsTheSystemsError) {
  auto child = spawn_child({"/no/such/program"});
  ASSERT_FALSE(child.ok());
  EXPECT_EQ(child.error(), os_error_text(ENOENT));
}

TEST(SpawnChild, TheChildGetsOnlyItsPipesAndTheNullDevice) {
  // A descriptor of ours that is not close-on-exec must still not reach the child.
  int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  auto child =
      spawn_child({"/bin/sh", "-c", "ls /proc/self/fd; echo to-stderr >&2"}, {.pipe_stdout = true});
  close(leaked);
  ASSERT_TRUE(child.ok()) << child.error();
  const std::vector<std::string> fds = all_lines(child->stdout_fd.get());
  EXPECT_EQ(wait_child(child->pid, std::chrono::seconds(5)), 0);
  // 0, 1, 2 and the folder that ls itself opens to list them.
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2", "3"}));
}

TEST(SpawnChild, InheritedStreamsAreTheProgramsOwnAndNothingElse) {
  int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  auto child = spawn_child({"/bin/sh", "-c", "readlink /proc/self/fd/2; ls /proc/self/fd"},
                           {.pipe_stdout = true, .inherit_streams = true});
  close(leaked);
  ASSERT_TRUE(child.ok()) << child.error();
  const std::vector<std::string> lines = all_lines(child->stdout_fd.get());
  EXPECT_EQ(wait_child(child->pid, std::chrono::seconds(5)), 0);
  char own_stderr[4096];
  ssize_t n = readlink("/proc/self/fd/2", own_stderr, sizeof own_stderr);
  ASSERT_GT(n, 0);
  EXPECT_EQ(lines, (std::vector<std::string>{std::string(own_stderr, n), "0", "1", "2", "3"}));
}

TEST(StartDetached, RunsTheProgramWithOnlyTheStandardStreams) {
  int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  const std::string listing = ::testing::TempDir() + "/detached-fds";
  unlink(listing.c_str());
  Status started = start_detached(
      {"/bin/sh", "-c", "ls /proc/self/fd > \"$0.part\" && mv \"$0.part\" \"$0\"", listing});
  close(leaked);
  ASSERT_TRUE(started.ok()) << started.error();
  std::ifstream in;
  for (int tries = 0; tries < 250 && !in.is_open(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    in.open(listing);
  }
  ASSERT_TRUE(in.is_open());
  std::vector<std::string> fds;
  for (std::string line; std::getline(in, line);) fds.push_back(line);
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2", "3"}));
  unlink(listing.c_str());
}

TEST(StartDetached, AMissingProgramIsTheSystemsError) {
  Status started = start_detached({"/no/such/program"});
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), os_error_text(ENOENT));
}

TEST(WaitChild, GivesTheExitStatusOrNothingWhileTheChildRuns) {
  auto quick = spawn_child({"/bin/sh", "-c", "exit 3"});
  ASSERT_TRUE(quick.ok());
  EXPECT_EQ(wait_child(quick->pid, std::chrono::seconds(5)), 3);
  auto slow = spawn_child({"/bin/sleep", "1"});
  ASSERT_TRUE(slow.ok());
  EXPECT_EQ(wait_child(slow->pid, std::chrono::milliseconds(50)), std::nullopt);
}

}  // namespace
}  // namespace lumo
