#include "updater/child_process.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "shared/child_process.h"

namespace lumo::updater {

// No time limit of our own: curl's --max-time bounds every run.
Result<CapturedRun> run_captured(const std::vector<std::string>& argv, std::string_view input,
                                 size_t max_output) {
  auto child = spawn_child(argv, {.pipe_stdin = true, .pipe_stdout = true});
  if (!child) return Error{child.error()};
  // A failed write only ends the input; the output still decides.
  (void)write_all(child->stdin_fd.get(), input);
  child->stdin_fd.reset();

  CapturedRun run;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(child->stdout_fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.out.append(buffer, std::min<size_t>(n, max_output + 1 - run.out.size()));
    // An output past the limit is refused whatever follows: the child is stopped at once
    // instead of drained, which a reply that never ends would make last for curl's whole
    // --max-time (curl does not apply --max-filesize to a reply of unknown length).
    if (run.out.size() > max_output) {
      ::kill(child->pid, SIGKILL);
      break;
    }
  }
  child->stdout_fd.reset();
  auto code = wait_child(child->pid);
  if (!code) return Error{code.error()};
  run.exit_code = *code;
  return run;
}

Result<int> run_to_end(const std::vector<std::string>& argv) {
  auto child = spawn_child(argv);
  if (!child) return Error{child.error()};
  return wait_child(child->pid);
}

}  // namespace lumo::updater
