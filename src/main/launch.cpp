#include "main/launch.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "shared/os_error.h"
#include "shared/runtime.h"

extern char** environ;

namespace lumo {

Status start_process(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  // glibc reports a failed exec (a missing program) through the return value.
  int error = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (error != 0) return Error{os_error_text(error)};
  runtime::spawn_blocking([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  });
  return {};
}

}  // namespace lumo
