#include "shared/child_process.h"

#include <fcntl.h>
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
  // The child starts with no blocked signals and SIGPIPE and SIGXFSZ at their defaults,
  // whatever the calling thread has set for itself or the program ignores.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  if (!rc) rc = posix_spawnattr_setsigmask(&setup.attr, &none);
  if (!rc) rc = posix_spawnattr_setsigdefault(&setup.attr, &defaults);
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

}  // namespace lumo
