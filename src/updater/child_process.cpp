#include "updater/child_process.h"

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
    // Past the limit the output is only drained, so that the child can finish.
    if (run.out.size() <= max_output) {
      run.out.append(buffer, std::min<size_t>(n, max_output + 1 - run.out.size()));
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
