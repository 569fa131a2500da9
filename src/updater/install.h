#pragma once
// The method `selfUpdate` of `native`: installing the pending update in place of the
// running program, with backups and roll-back, then restarting.
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "main/native_reply.h"
#include "shared/executable_path.h"
#include "shared/json.h"
#include "shared/result.h"

namespace lumo::updater {

// Ends the process at once with exit code 0, skipping the shell's orderly shutdown.
void end_process_now();

// What the install needs of the running process; tests replace both.
struct InstallHooks {
  std::function<Result<std::filesystem::path>()> running_executable = running_executable_path;
  std::function<void()> end_process = end_process_now;
};

// Downloads, checks and unpacks the pending update, replaces the program's files (each
// replaced file kept beside it with ".old" appended), starts the new program and ends
// this process 300 ms after answering {"ok": true, "version": …}; or one error text. The
// backups it made are recorded for the next start to delete.
// When a new file cannot be put in place or the new program cannot be started, the old
// files are put back. A package two of whose files would take the same name in the program
// folder, as a target or as a backup, is refused before anything there is touched. While
// one install runs, another is refused at once. The work folder goes after every install,
// failed or not: it lies in the runtime folder, in memory.
// Blocks for up to the 900 s of the download: run it on the blocking pool.
NativeReply install_update(const InstallHooks& hooks = {});

// "lumo-client-update" in the user's private runtime folder, or that folder's error.
Result<std::filesystem::path> update_work_dir();

// Pairs (backup, target), in the order the targets were renamed to their backups.
using ReplacementList = std::vector<std::pair<std::filesystem::path, std::filesystem::path>>;

// Puts every backup back under its own name, last first; failures are skipped.
void roll_back(const ReplacementList& replacements);

// Body of the exit thread: waits 300 ms, then ends the process.
void exit_after_delay(const std::function<void()>& end_process);

}  // namespace lumo::updater
