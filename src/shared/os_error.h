#pragma once
// The system's error text for a failed operation: "<message> (os error N)".
#include <string>

namespace lumo {

std::string os_error_text(int errno_value);
// The same for the calling thread's current errno.
std::string last_os_error_text();

}  // namespace lumo
