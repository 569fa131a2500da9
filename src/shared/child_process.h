#pragma once
// Child processes started from an argument vector (never through a shell), with
// piped standard streams or on their own, and the line cutting of a byte stream
// from a pipe. Every child gets only its standard streams: no other descriptor of
// the program reaches it.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/result.h"

namespace lumo {

// Owns one file descriptor and closes it when dropped.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  void reset();

 private:
  int fd_ = -1;
};

struct ChildOptions {
  bool pipe_stdin = false;   // else the null device
  bool pipe_stdout = false;  // else the null device
  // The streams that are not piped are the program's own instead of the null device.
  bool inherit_streams = false;
};

// A started child. Unless inherited, standard error goes to the null device, so
// nothing a child writes can leak into the caller's own streams.
struct Child {
  pid_t pid = -1;
  UniqueFd stdin_fd;   // our writing end, when piped
  UniqueFd stdout_fd;  // our reading end, when piped
};

// Starts argv[0] (searched in PATH when it holds no "/") with the program's
// environment and folder. Only the piped streams reach the child: every other
// descriptor is closed in it. The error is the system's error text.
Result<Child> spawn_child(const std::vector<std::string>& argv, ChildOptions options = {});

// Starts a program to run on its own with the program's standard streams, and
// reaps it on the blocking pool once it ends.
Status start_detached(const std::vector<std::string>& argv);

// Waits for the child's exit up to `limit`; its exit status (the exit code, or 128 +
// the signal number when a signal ended it), or nothing when it is still running
// (it is then reaped on the blocking pool).
std::optional<int> wait_child(pid_t pid, std::chrono::milliseconds limit);

// Waits for the child's exit however long it takes; its exit status, or the
// system's error text when it cannot be waited for.
Result<int> wait_child(pid_t pid);

// Blocks until the child has ended and reaps it.
void reap_child(pid_t pid);

// Writes all of `bytes`; a broken pipe is an error, never a signal. On a
// non-blocking descriptor the write gives up at `deadline` with ETIMEDOUT.
Status write_all(int fd, std::string_view bytes,
                 std::optional<std::chrono::steady_clock::time_point> deadline = {});

// Reads `fd` to its end through an 8192-byte buffer and hands over each line
// without its "\n" and one "\r" directly before it; bytes after the last "\n"
// form a last line. Stops early when `on_line` returns false, and at a read
// failure other than an interruption.
void read_lines(int fd, const std::function<bool(std::string_view line)>& on_line);

}  // namespace lumo
