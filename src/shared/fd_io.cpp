#include "shared/fd_io.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "shared/os_error.h"

namespace lumo {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<size_t> read_full(int fd, char* buffer, size_t size) {
  size_t filled = 0;
  while (filled < size) {
    ssize_t n = ::read(fd, buffer + filled, size - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{last_os_error_text()};
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  return filled;
}

Status write_all(int fd, std::string_view bytes,
                 std::optional<std::chrono::steady_clock::time_point> deadline) {
  using namespace std::chrono;
  // SIGPIPE is blocked for this thread during the write; one raised by it is
  // taken back so that it never reaches the process later.
  sigset_t pipe_only, old_mask, pending;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE);

  int error = 0;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && deadline) {
      auto left = duration_cast<milliseconds>(*deadline - steady_clock::now()).count();
      pollfd p{fd, POLLOUT, 0};
      int ready = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
      if (ready > 0 || (ready < 0 && errno == EINTR)) continue;
      error = ready == 0 ? ETIMEDOUT : errno;
      break;
    }
    error = n < 0 ? errno : EIO;
    break;
  }

  if (error == EPIPE && !was_pending) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  if (error) return Error{os_error_text(error)};
  return Status::success();
}

void report_oversized_writes_as_errors() { ::signal(SIGXFSZ, SIG_IGN); }

Status copy_to_new_file(const std::string& source, const std::string& target, mode_t mode) {
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!in.valid()) return Error{last_os_error_text()};
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return Error{last_os_error_text()};
  if (!S_ISREG(st.st_mode)) return Error{os_error_text(S_ISDIR(st.st_mode) ? EISDIR : EINVAL)};
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.valid()) return Error{last_os_error_text()};
  Status copied = [&]() -> Status {
    char buffer[65536];
    for (;;) {
      auto n = read_full(in.get(), buffer, sizeof buffer);
      if (!n) return Error{n.error()};
      if (Status written = write_all(out.get(), {buffer, *n}); !written) return written;
      if (*n < sizeof buffer) break;
    }
    if (::fchmod(out.get(), mode) != 0 || ::fsync(out.get()) != 0) {
      return Error{last_os_error_text()};
    }
    return Status::success();
  }();
  if (!copied) ::unlink(target.c_str());
  return copied;
}

void read_lines(int fd, const std::function<bool(std::string_view line)>& on_line) {
  char buffer[8192];
  std::string pending;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      std::string_view line(pending.data() + start, nl - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!on_line(line)) return;
    }
    pending.erase(0, start);
  }
  if (!pending.empty()) {
    std::string_view line(pending);
    on_line(line);
  }
}

}  // namespace lumo
