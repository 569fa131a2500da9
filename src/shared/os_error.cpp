#include "shared/os_error.h"

#include <cerrno>
#include <cstring>

namespace lumo {

std::string os_error_text(int errno_value) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* message = strerror_r(errno_value, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(errno_value) + ")";
}

std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace lumo
