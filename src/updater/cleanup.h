#pragma once
// Deleting the backups ("*.old") that the last update left in the program folder.
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace lumo::updater {

using Sleep = std::function<void(std::chrono::milliseconds)>;

// Deletes every file whose extension is exactly "old" in `folder`, in up to five rounds
// 2 s apart while some deletion fails (the old process may still hold its executable).
// Reports nothing.
void delete_old_files(
    const std::filesystem::path& folder,
    const Sleep& sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });

// Body of the clean-up thread that the set-up step starts, detached, at every start.
void cleanup_thread_main(std::filesystem::path program_folder);

}  // namespace lumo::updater
