#pragma once
// Where the running program lies: its folder holds the bridge and the files an update replaces.
#include <filesystem>

#include "shared/result.h"

namespace lumo {

// The path of the running executable (/proc/self/exe), or the system's error text.
Result<std::filesystem::path> running_executable_path();

}  // namespace lumo
