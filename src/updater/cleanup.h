#pragma once
// The backups ("*.old") that an update leaves in the program folder: the install records
// the ones it made, and the next start deletes those and nothing else. The program often
// lives in a folder of the user's (~/.local/bin), where a file such as notes.old is theirs.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "shared/result.h"

namespace lumo::updater {

// The record in the program folder: the names of the backups still to delete, each
// followed by a NUL (a name can hold any other byte).
inline constexpr const char* kBackupRecord = ".lumo-update-backups";

// The backups that the record of `folder` names; none without a record. Something other
// than a plain file of a sensible size at the record's name is an error (and is not opened
// in a way that could wait, nor through a link).
Result<std::vector<std::string>> recorded_backups(const std::filesystem::path& folder);

// Adds the backups (paths in `folder`) to the folder's record, and drops from it the files
// just `placed` there: a name that an earlier install recorded as its backup may be one of
// the current program's files now, which the next start must not delete.
Status record_backups(const std::filesystem::path& folder,
                      const std::vector<std::filesystem::path>& backups,
                      const std::vector<std::filesystem::path>& placed = {});

using Sleep = std::function<void(std::chrono::milliseconds)>;

// Deletes the backups that the record of `folder` names (files whose extension is exactly
// "old", directly in the folder), in up to five rounds 2 s apart while some deletion fails
// (the old process may still hold its executable); the record then names only what is
// left, or goes. Reports nothing.
void delete_old_files(
    const std::filesystem::path& folder,
    const Sleep& sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });

// Body of the clean-up thread that the set-up step starts, detached, at every start.
void cleanup_thread_main(std::filesystem::path program_folder);

}  // namespace lumo::updater
