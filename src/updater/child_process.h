#pragma once
// curl runs of the updater, on top of the program's child-process helpers.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "shared/result.h"

namespace lumo::updater {

struct CapturedRun {
  // The exit code; 128 + the signal number when a signal ended the child.
  int exit_code = 0;
  // Standard output, cut after max_output + 1 bytes so that an oversized output shows;
  // the child is killed (SIGKILL) as soon as that many have arrived.
  std::string out;
};

// Runs the child with `input` on its standard input and collects its standard output.
// The input is written whole before the output is read: keep it small, or let it be
// read by the child before it answers, as curl does with "@-". Fails when the child
// cannot be started or waited for (the system's error text).
Result<CapturedRun> run_captured(const std::vector<std::string>& argv, std::string_view input,
                                 size_t max_output);

// Runs the child with nothing on its standard streams and waits for its exit code.
Result<int> run_to_end(const std::vector<std::string>& argv);

}  // namespace lumo::updater
