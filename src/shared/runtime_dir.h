#pragma once
// Where this user's per-session files live: sockets, locks, links to activated fonts.
#include <optional>
#include <string>
#include <vector>

#include "shared/result.h"

namespace lumo {

// $XDG_RUNTIME_DIR when it is an absolute path of a real folder of this user's that
// nobody else may enter. Otherwise a folder under the user's cache folder
// ($XDG_CACHE_HOME when absolute, else ~/.cache) named after the current boot, so that
// what it holds ends at a restart as it would in the runtime dir. Never a folder under
// /tmp: another user could create that name first.
Result<std::string> user_runtime_dir();

// This user's home folder: $HOME when it is an absolute path, else the one the user
// database gives; nothing when neither names one.
std::optional<std::string> user_home_dir();

// Creates `path` and every missing folder above it, each new one with mode 0700; folders
// already there are left as they are.
Status make_private_folders(const std::string& path);

// Creates `path` (mode 0700) when missing and checks that it is a real folder (not a
// link) owned by this user that nobody else may enter; a folder with looser modes is
// tightened.
Result<std::string> ensure_private_folder(const std::string& path);

// The folders that user_runtime_dir made under the cache folder in earlier boots: real
// folders of this user only.
std::vector<std::string> earlier_boot_folders();

}  // namespace lumo
