#include "shared/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "shared/os_error.h"
#include "shared/runtime.h"

extern char** environ;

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

namespace {

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

// Close-on-exec from the start, so that a child started by another thread at
// the same moment never inherits an end and keeps the pipe open.
Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error{last_os_error_text()};
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// RAII for the spawn attribute objects, which must be destroyed on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

// The stream `target` of the child: the given pipe end, the program's own, or the
// null device.
int route_stream(SpawnSetup& setup, const UniqueFd* pipe_end, int target, bool inherit) {
  if (pipe_end) return posix_spawn_file_actions_adddup2(&setup.actions, pipe_end->get(), target);
  if (inherit) return 0;
  return posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null",
                                          target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
}

int exit_status(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

Result<Child> spawn_child(const std::vector<std::string>& argv, ChildOptions options) {
  if (argv.empty()) return Error{os_error_text(EINVAL)};
  std::optional<Pipe> in, out;
  if (options.pipe_stdin) {
    auto p = make_pipe();
    if (!p) return Error{p.error()};
    in = std::move(*p);
  }
  if (options.pipe_stdout) {
    auto p = make_pipe();
    if (!p) return Error{p.error()};
    out = std::move(*p);
  }

  SpawnSetup setup;
  const bool inherit = options.inherit_streams;
  int rc = route_stream(setup, in ? &in->read_end : nullptr, STDIN_FILENO, inherit);
  if (!rc) rc = route_stream(setup, out ? &out->write_end : nullptr, STDOUT_FILENO, inherit);
  if (!rc) rc = route_stream(setup, nullptr, STDERR_FILENO, inherit);
  if (!rc) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
  // The child starts with no blocked signals and SIGPIPE at its default, whatever
  // the calling thread has set for itself.
  sigset_t none, pipe_only;
  sigemptyset(&none);
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  if (!rc) rc = posix_spawnattr_setsigmask(&setup.attr, &none);
  if (!rc) rc = posix_spawnattr_setsigdefault(&setup.attr, &pipe_only);
  if (!rc)
    rc = posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc) return Error{os_error_text(rc)};

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  Child child;
  rc = posix_spawnp(&child.pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
  if (rc) return Error{os_error_text(rc)};
  if (in) child.stdin_fd = std::move(in->write_end);
  if (out) child.stdout_fd = std::move(out->read_end);
  return child;
}

Status start_detached(const std::vector<std::string>& argv) {
  auto child = spawn_child(argv, {.inherit_streams = true});
  if (!child) return Error{child.error()};
  runtime::spawn_blocking([pid = child->pid] { reap_child(pid); });
  return Status::success();
}

std::optional<int> wait_child(pid_t pid, std::chrono::milliseconds limit) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return exit_status(status);
    if (r < 0 && errno != EINTR) return -1;  // not our child any more
    if (steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(20ms);
  }
  runtime::spawn_blocking([pid] { reap_child(pid); });
  return std::nullopt;
}

Result<int> wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Error{last_os_error_text()};
  }
  return exit_status(status);
}

void reap_child(pid_t pid) {
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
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
