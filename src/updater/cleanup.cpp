#include "updater/cleanup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "shared/fd_io.h"
#include "shared/os_error.h"
#include "updater/dir_walk.h"

namespace lumo::updater {

namespace fs = std::filesystem;

namespace {

// Far more names than any install makes; a larger record is not ours.
constexpr size_t kRecordLimit = 1 << 20;

// A name the record may hold: a backup directly in the folder.
bool is_backup_name(std::string_view name) {
  return name.find('/') == std::string_view::npos && extension_of(name) == "old";
}

// The names of the record, read without following a link; none when there is no record
// or it is not a plain file of a sensible size.
std::vector<std::string> read_record(const fs::path& folder) {
  std::vector<std::string> names;
  UniqueFd fd(::open((folder / kBackupRecord).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<size_t>(st.st_size) > kRecordLimit) {
    return names;
  }
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  auto read = read_full(fd.get(), bytes.data(), bytes.size());
  if (!read) return names;
  bytes.resize(*read);
  for (size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos;
       start = end + 1) {
    std::string name = bytes.substr(start, end - start);
    if (is_backup_name(name) && std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(std::move(name));
    }
  }
  return names;
}

Status write_record(const fs::path& folder, const std::vector<std::string>& names) {
  const fs::path record = folder / kBackupRecord;
  if (names.empty()) {
    if (::unlink(record.c_str()) != 0 && errno != ENOENT) return Error{last_os_error_text()};
    return {};
  }
  std::string bytes;
  for (const std::string& name : names) bytes.append(name).push_back('\0');
  UniqueFd fd(::open(record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return Error{last_os_error_text()};
  return write_all(fd.get(), bytes);
}

}  // namespace

Status record_backups(const fs::path& folder, const std::vector<fs::path>& backups) {
  std::vector<std::string> names = read_record(folder);
  for (const fs::path& backup : backups) {
    std::string name = backup.filename();
    if (is_backup_name(name) && std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(std::move(name));
    }
  }
  return write_record(folder, names);
}

void delete_old_files(const fs::path& folder, const Sleep& sleep) {
  constexpr int kRounds = 5;
  std::vector<std::string> left = read_record(folder);
  if (left.empty()) return;
  for (int round = 0; round < kRounds; ++round) {
    // unlink, not remove: a folder named like a backup is not ours to delete. A backup
    // that is gone already is done.
    std::erase_if(left, [&](const std::string& name) {
      return ::unlink((folder / name).c_str()) == 0 || errno == ENOENT;
    });
    if (left.empty()) break;
    sleep(std::chrono::seconds(2));
  }
  (void)write_record(folder, left);
}

void cleanup_thread_main(fs::path program_folder) { delete_old_files(program_folder); }

}  // namespace lumo::updater
