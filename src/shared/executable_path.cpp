#include "shared/executable_path.h"

#include <system_error>

#include "shared/os_error.h"

namespace lumo {

Result<std::filesystem::path> running_executable_path() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Error{os_error_text(error.value())};
  return path;
}

}  // namespace lumo
