#include "updater/cleanup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "shared/fd_io.h"
#include "shared/os_error.h"
#include "shared/utf8.h"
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

// Adds `name` to `names` once, when it is a name the record may hold.
void add_backup_name(std::vector<std::string>& names, std::string name) {
  if (is_backup_name(name) && std::find(names.begin(), names.end(), name) == names.end()) {
    names.push_back(std::move(name));
  }
}

// Something other than a plain file at the record's name: a FIFO would hold up the open,
// a folder or a device is not ours.
Error not_a_record(const fs::path& record) {
  return Error{"「" + path_to_text(record.string()) + "」不是普通文件，栖墨没法记下更新留下的备份"};
}

Status write_record(const fs::path& folder, const std::vector<std::string>& names) {
  const fs::path record = folder / kBackupRecord;
  if (names.empty()) {
    if (::unlink(record.c_str()) != 0 && errno != ENOENT) return Error{last_os_error_text()};
    return {};
  }
  std::string bytes;
  for (const std::string& name : names) bytes.append(name).push_back('\0');
  UniqueFd fd(
      ::open(record.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd.valid()) return errno == ENXIO ? not_a_record(record) : Error{last_os_error_text()};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Error{last_os_error_text()};
  if (!S_ISREG(st.st_mode)) return not_a_record(record);
  if (::ftruncate(fd.get(), 0) != 0) return Error{last_os_error_text()};
  return write_all(fd.get(), bytes);
}

}  // namespace

Result<std::vector<std::string>> recorded_backups(const fs::path& folder) {
  std::vector<std::string> names;
  const fs::path record = folder / kBackupRecord;
  // Never waiting in the open, never through a link.
  UniqueFd fd(::open(record.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT || errno == ENOTDIR) return names;
    if (errno == ELOOP) return not_a_record(record);
    return Error{last_os_error_text()};
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Error{last_os_error_text()};
  if (!S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > kRecordLimit) {
    return not_a_record(record);
  }
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  auto read = read_full(fd.get(), bytes.data(), bytes.size());
  if (!read) return Error{read.error()};
  bytes.resize(*read);
  for (size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos;
       start = end + 1) {
    add_backup_name(names, bytes.substr(start, end - start));
  }
  return names;
}

Status record_backups(const fs::path& folder, const std::vector<fs::path>& backups,
                      const std::vector<fs::path>& placed) {
  Result<std::vector<std::string>> recorded = recorded_backups(folder);
  if (!recorded) return Error{recorded.error()};
  std::vector<std::string> names = std::move(*recorded);
  std::erase_if(names, [&](const std::string& name) {
    return std::any_of(placed.begin(), placed.end(), [&](const fs::path& file) {
      return name_key(file.filename().native()) == name_key(name);
    });
  });
  for (const fs::path& backup : backups) {
    add_backup_name(names, backup.filename());
  }
  return write_record(folder, names);
}

void delete_old_files(const fs::path& folder, const Sleep& sleep) {
  constexpr int kRounds = 5;
  Result<std::vector<std::string>> recorded = recorded_backups(folder);
  if (!recorded || recorded->empty()) return;
  std::vector<std::string> left = std::move(*recorded);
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
