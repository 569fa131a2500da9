#pragma once
// The desktop's file dialogs. Each call shows one dialog that belongs to no window and
// blocks the calling thread until the user closes it. The dialog itself runs on the
// main thread, so never call these from there.
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.h"

namespace lumo::platform {

// Saving one file, the name box filled with `name`. The chosen path; nothing when cancelled.
std::optional<std::string> save_file_dialog(App& app, const std::string& title,
                                            const std::string& name);

// Choosing one existing file. Non-empty `types` (extensions without the dot) make one
// filter with an empty name; empty `types` let every file be chosen.
std::optional<std::string> open_file_dialog(App& app, const std::string& title,
                                            const std::vector<std::string>& types);

// Choosing several folders, starting in `start_dir` unless it is empty. [] when cancelled.
std::vector<std::string> pick_folders_dialog(App& app, const std::string& title,
                                             const std::string& start_dir);

// Before any shell exists (the start failed): shows `heading` and `detail` in a plain error
// message box, for a start from the desktop's menu where standard error reaches nobody, and
// returns once the user has closed it. Returns at once when no display can be opened.
void show_start_failure(const std::string& heading, const std::string& detail);

}  // namespace lumo::platform
