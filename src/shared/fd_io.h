#pragma once
// Owned file descriptors, whole writes, copies and the line cutting of a byte stream.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// Reads until `size` bytes or the end of the stream, retrying interrupted reads; the
// count read, or the system's error text.
Result<size_t> read_full(int fd, char* buffer, size_t size);

// Writes all of `bytes`; a broken pipe is an error, never a signal. On a
// non-blocking descriptor the write gives up at `deadline` with ETIMEDOUT.
Status write_all(int fd, std::string_view bytes,
                 std::optional<std::chrono::steady_clock::time_point> deadline = {});

// Makes a write past the file-size limit (ulimit -f) fail with EFBIG, which callers report,
// instead of ending the whole process with SIGXFSZ. Call first thing in main.
void report_oversized_writes_as_errors();

// Copies the regular file `source` to the new file `target` (never one that exists, nor
// through a link) with exactly `mode`, whatever the umask, and makes it durable. Opening
// the source never waits (a FIFO there is refused). A failed copy removes what it made.
Status copy_to_new_file(const std::string& source, const std::string& target, mode_t mode);

// Reads `fd` to its end through an 8192-byte buffer and hands over each line
// without its "\n" and one "\r" directly before it; bytes after the last "\n"
// form a last line. Stops early when `on_line` returns false, and at a read
// failure other than an interruption.
void read_lines(int fd, const std::function<bool(std::string_view line)>& on_line);

}  // namespace lumo
