#include "updater/cleanup.h"

#include <unistd.h>

#include "updater/dir_walk.h"

namespace lumo::updater {

namespace fs = std::filesystem;

void delete_old_files(const fs::path& folder, const Sleep& sleep) {
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    if (error) return;
    bool failed = false;
    while (auto entry = next_dir_entry(listing)) {
      if (extension_of(entry->path().filename().native()) != "old") continue;
      // unlink, not remove: a folder named like a backup is not ours to delete.
      if (::unlink(entry->path().c_str()) != 0) failed = true;
    }
    if (!failed) return;
    sleep(std::chrono::seconds(2));
  }
}

void cleanup_thread_main(fs::path program_folder) { delete_old_files(program_folder); }

}  // namespace lumo::updater
