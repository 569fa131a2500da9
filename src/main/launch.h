#pragma once
// Starting other programs without waiting for them.
#include <string>
#include <vector>

#include "shared/result.h"

namespace lumo {

// Starts argv[0] (looked up on PATH unless it holds a "/") with the arguments as they
// are, never through a shell, with the program's own environment and standard streams.
// The child is reaped in the background once it ends.
Status start_process(const std::vector<std::string>& argv);

}  // namespace lumo
