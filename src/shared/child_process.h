#pragma once
// Child processes started from an argument vector (never through a shell), with
// piped standard streams or on their own. Every child gets only its standard
// streams: no other descriptor of the program reaches it.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "shared/fd_io.h"
#include "shared/result.h"

namespace lumo {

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

}  // namespace lumo
