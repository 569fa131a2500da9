#pragma once
// Child processes of the updater: curl and the new program. Arguments always travel
// as a vector (never through a shell); a bare name is looked up on PATH.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "shared/result.h"

namespace lumo::updater {

struct CapturedRun {
  // The exit code; 128 + the signal number when a signal ended the child.
  int exit_code = 0;
  // Standard output, cut after max_output + 1 bytes so that an oversized output shows.
  std::string out;
};

// Runs the child with `input` on its standard input and collects its standard output;
// standard error is read to its end and dropped. Fails when the child cannot be started
// or waited for (the system's error text).
Result<CapturedRun> run_captured(const std::vector<std::string>& argv, std::string_view input,
                                 size_t max_output);

// Runs the child with the program's own standard streams and waits for its exit code.
Result<int> run_inheriting(const std::vector<std::string>& argv);

// Starts the program at `path` without arguments and does not wait for it.
Status start_detached(const std::string& path);

}  // namespace lumo::updater
