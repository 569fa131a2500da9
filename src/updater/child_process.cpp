#include "updater/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <thread>

#include "shared/os_error.h"

extern char** environ;

namespace lumo::updater {
namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

Status make_pipe(Pipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error{last_os_error_text()};
  pipe.read.reset(fds[0]);
  pipe.write.reset(fds[1]);
  return {};
}

// Fds of the program that lack close-on-exec (a lock file, a bridge pipe) must not
// leak into a child that may outlive this process.
struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
  void dup_to(int fd, int target) { posix_spawn_file_actions_adddup2(&actions, fd, target); }
  void close_rest() { posix_spawn_file_actions_addclosefrom_np(&actions, 3); }
};

Result<pid_t> spawn(const std::vector<std::string>& argv, SpawnActions& actions, bool search_path) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  actions.close_rest();
  pid_t pid = 0;
  int error = search_path
                  ? posix_spawnp(&pid, args[0], &actions.actions, nullptr, args.data(), environ)
                  : posix_spawn(&pid, args[0], &actions.actions, nullptr, args.data(), environ);
  if (error != 0) return Error{os_error_text(error)};
  return pid;
}

Result<int> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Error{last_os_error_text()};
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A child that ends before reading its input must give EPIPE here, not kill the program.
ssize_t write_without_sigpipe(int fd, const char* data, size_t size) {
  sigset_t pipe_only, old_mask;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
  ssize_t written = ::write(fd, data, size);
  if (written < 0 && errno == EPIPE) {
    const timespec no_wait{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &no_wait) > 0) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  return written;
}

}  // namespace

Result<CapturedRun> run_captured(const std::vector<std::string>& argv, std::string_view input,
                                 size_t max_output) {
  Pipe in, out, err;
  for (Pipe* pipe : {&in, &out, &err}) {
    if (auto made = make_pipe(*pipe); !made) return Error{made.error()};
  }
  SpawnActions actions;
  actions.dup_to(in.read.get(), 0);
  actions.dup_to(out.write.get(), 1);
  actions.dup_to(err.write.get(), 2);
  auto pid = spawn(argv, actions, true);
  if (!pid) return Error{pid.error()};
  in.read.reset();
  out.write.reset();
  err.write.reset();
  ::fcntl(in.write.get(), F_SETFL, O_NONBLOCK);

  CapturedRun run;
  size_t input_done = 0;
  if (input.empty()) in.write.reset();
  char buffer[65536];
  while (in.write.get() >= 0 || out.read.get() >= 0 || err.read.get() >= 0) {
    pollfd fds[3] = {
        {in.write.get(), POLLOUT, 0}, {out.read.get(), POLLIN, 0}, {err.read.get(), POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) {
      ssize_t n = write_without_sigpipe(in.write.get(), input.data() + input_done,
                                        input.size() - input_done);
      // A failed write only ends the input; the reply still decides.
      if (n > 0) input_done += n;
      if ((n < 0 && errno != EAGAIN) || input_done == input.size()) in.write.reset();
    }
    for (int i : {1, 2}) {
      if (!fds[i].revents) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        (i == 1 ? out.read : err.read).reset();
      } else if (i == 1 && run.out.size() <= max_output) {
        run.out.append(buffer, std::min<size_t>(n, max_output + 1 - run.out.size()));
      }
    }
  }
  auto code = wait_for(*pid);
  if (!code) return Error{code.error()};
  run.exit_code = *code;
  return run;
}

Result<int> run_inheriting(const std::vector<std::string>& argv) {
  SpawnActions actions;
  auto pid = spawn(argv, actions, true);
  if (!pid) return Error{pid.error()};
  return wait_for(*pid);
}

Status start_detached(const std::string& path) {
  SpawnActions actions;
  auto pid = spawn({path}, actions, false);
  if (!pid) return Error{pid.error()};
  // Reap the child whenever it ends, so that it never lingers as a zombie.
  std::thread([pid = *pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return {};
}

}  // namespace lumo::updater
