#include "updater/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <thread>

#include "main/args.h"
#include "shared/child_process.h"
#include "shared/fd_io.h"
#include "shared/os_error.h"
#include "shared/runtime_dir.h"
#include "updater/child_process.h"
#include "updater/cleanup.h"
#include "updater/crypto.h"
#include "updater/dir_walk.h"
#include "updater/online.h"
#include "updater/unpack.h"

namespace lumo::updater {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoPendingUpdate = "没有可安装的更新，请先检查更新。";
constexpr const char* kDownloadFailed = "下载更新失败，请检查网络后重试。";
constexpr const char* kPackageDamaged =
    "下载的更新包不完整或被改动过，已放弃安装。请稍后重试，或到官网下载。";
constexpr const char* kUnpackFailed = "解压更新包失败。";
constexpr const char* kNoExecutable = "更新包里没有找到 栖墨.exe。";
constexpr const char* kNoProgramFolder = "找不到栖墨程序的位置。";
constexpr const char* kInstallRunning = "正在安装更新，请等这次安装结束。";
// curl's exit code for a reply longer than --max-filesize allows.
constexpr int kCurlFileTooLarge = 63;
// The executable names an update package may carry, in the order they are looked for.
constexpr const char* kExecutableNames[] = {"栖墨", "砚川"};

// A fresh folder that only this user can enter, inside the user's private runtime folder,
// so that nobody else can take its name first or plant links in it.
Status make_private_work_dir(const fs::path& work) {
  std::error_code error;
  fs::remove_all(work, error);
  if (::mkdir(work.c_str(), 0700) != 0) return Error{last_os_error_text()};
  return {};
}

// Set while an install runs. Installs share the work folder and the program folder, so
// a second one must not start beside the first; after a success it stays set until the
// process ends.
std::atomic<bool> install_running{false};

std::optional<PendingUpdate> copy_pending_update() {
  auto pending = lock_pending_update();
  return pending.slot;
}

// The permission bits of the file at `path` (links followed), or nothing.
std::optional<mode_t> permissions_of(const fs::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info.st_mode & 0777;
}

// A file of the new-version folder and the program-folder path it goes to.
struct Placement {
  fs::path source;
  fs::path target;
};

// Every file directly in the new-version folder, in the order the system lists them, and
// where it goes: the new executable takes the running one's place, whatever either is
// called; every other file its namesake's.
Result<std::vector<Placement>> plan_placements(const fs::path& new_executable,
                                               const fs::path& running_executable) {
  std::error_code error;
  fs::directory_iterator listing(new_executable.parent_path(), error);
  if (error) return Error{os_error_text(error.value())};
  std::vector<Placement> placements;
  while (auto entry = next_dir_entry(listing)) {
    const fs::path& source = entry->path();
    if (!fs::is_regular_file(source, error)) continue;
    placements.push_back({source, source == new_executable
                                      ? running_executable
                                      : running_executable.parent_path() / source.filename()});
  }
  return placements;
}

// Whether anything, even a dangling link, is at `path`: such a target gets a backup.
bool occupied(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

fs::path backup_of(const fs::path& target) { return target.string() + ".old"; }

// The first path that two placements would both take, as their target or as the backup
// of a target that exists: the later one would delete or hide what the earlier put there,
// the backup of the running program included. All of them lie in the program folder, whose
// file system may take names that differ in case or Unicode normalisation for one name.
std::optional<fs::path> contested_path(const std::vector<Placement>& placements) {
  std::set<std::string> taken;
  auto take = [&](const fs::path& path) {
    return taken.insert(name_key(path.filename().native())).second;
  };
  for (const auto& placement : placements) {
    if (!take(placement.target)) return placement.target;
    if (!occupied(placement.target)) continue;
    const fs::path backup = backup_of(placement.target);
    if (!take(backup)) return backup;
  }
  return std::nullopt;
}

// Puts the new files in place, taking the permissions of the files they replace: a
// package may carry none (zip writers that store no Unix modes), and the program and its
// helpers must stay executable. A file without a namesake keeps the permissions it was
// unpacked with. Answers what was renamed away.
Result<ReplacementList> replace_program_files(const std::vector<Placement>& placements,
                                              const fs::path& program_folder) {
  ReplacementList replaced;
  for (const auto& [source, target] : placements) {
    auto mode = permissions_of(target);
    if (occupied(target)) {
      const fs::path backup = backup_of(target);
      ::unlink(backup.c_str());
      if (::rename(target.c_str(), backup.c_str()) != 0) {
        const std::string reason = last_os_error_text();
        roll_back(replaced);
        return Error{"没有权限替换「" + program_folder.string() + "」里的栖墨（" + reason +
                     "）。可以到官网下载新版手动替换。"};
      }
      replaced.emplace_back(backup, target);
    }
    if (!mode) mode = permissions_of(source);
    auto copied = copy_to_new_file(source, target, mode.value_or(0644));
    if (!copied) {
      roll_back(replaced);
      return Error{"放入新版栖墨失败，已恢复旧版（" + copied.error() + "）。"};
    }
  }
  return replaced;
}

}  // namespace

void end_process_now() { ::_exit(0); }

Result<fs::path> update_work_dir() {
  Result<std::string> runtime = user_runtime_dir();
  if (!runtime) return Error{runtime.error()};
  return fs::path(*runtime) / "lumo-client-update";
}

void roll_back(const ReplacementList& replacements) {
  for (auto it = replacements.rbegin(); it != replacements.rend(); ++it) {
    const auto& [backup, target] = *it;
    ::unlink(target.c_str());
    ::rename(backup.c_str(), target.c_str());
  }
}

void exit_after_delay(const std::function<void()>& end_process) {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  end_process();
}

namespace {

// Downloads, checks and unpacks the package into the work folder; the unpacked new
// executable.
Result<fs::path> fetch_and_unpack(const PendingUpdate& pending, const fs::path& work) {
  const std::string url = arg_str(pending.package, "url");
  std::string sha256 = arg_str(pending.package, "sha256");
  std::transform(sha256.begin(), sha256.end(), sha256.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  const uint64_t size = arg_count(pending.package, "size");

  // The package comes through a pipe, not onto the disk, and no more of it is kept than the
  // promised size and one byte: a longer reply is not the package, and cannot fill anything.
  auto download = run_captured(
      {"curl", "-sSfL", "--max-time", "900", "--max-filesize", std::to_string(size), url}, {},
      size);
  if (download && (download->out.size() > size || download->exit_code == kCurlFileTooLarge)) {
    return Error{kPackageDamaged};
  }
  if (!download || download->exit_code != 0) return Error{kDownloadFailed};
  const std::string& bytes = download->out;
  if (bytes.size() != size || sha256_hex(bytes) != sha256) return Error{kPackageDamaged};

  const fs::path unpacked = work / "x";
  std::error_code error;
  fs::create_directories(unpacked, error);
  if (error) return Error{os_error_text(error.value())};
  // A package that unpacks to more than a real one ever holds is not ours.
  if (auto failed = unpack_zip(bytes, unpacked)) {
    return Error{failed->too_large ? kPackageDamaged : kUnpackFailed};
  }

  for (const char* name : kExecutableNames) {
    if (auto found = find_file(unpacked, name, 2)) return *found;
  }
  return Error{kNoExecutable};
}

NativeReply install_through(const fs::path& work, const PendingUpdate& pending,
                            const InstallHooks& hooks) {
  auto new_executable = fetch_and_unpack(pending, work);
  if (!new_executable) return Error{new_executable.error()};

  auto running = hooks.running_executable();
  if (!running) return Error{running.error()};
  if (!running->has_parent_path()) return Error{kNoProgramFolder};

  auto placements = plan_placements(*new_executable, *running);
  if (!placements) return Error{placements.error()};
  if (auto contested = contested_path(*placements)) {
    return Error{"更新包里有两个文件都要占用「" + contested->string() +
                 "」，已放弃安装。可以到官网下载新版手动替换。"};
  }
  // The backups this install makes must go into the record: one that cannot be written
  // (something else planted at its name) stops the install before anything is touched.
  if (auto recorded = recorded_backups(running->parent_path()); !recorded) {
    return Error{recorded.error() + "，已放弃安装。"};
  }
  auto replaced = replace_program_files(*placements, running->parent_path());
  if (!replaced) return Error{replaced.error()};

  // A new program that cannot start would leave nothing that runs: the old one comes back.
  if (auto started = start_detached({running->string()}); !started) {
    roll_back(*replaced);
    return Error{"新版栖墨启动失败，已恢复旧版（" + started.error() + "）。"};
  }
  // The new program deletes the backups at its start, which waits for this process to end.
  // A record that cannot be written leaves them beside the program, and nothing else lost.
  std::vector<fs::path> backups;
  for (const auto& [backup, target] : *replaced) backups.push_back(backup);
  std::vector<fs::path> placed;
  for (const auto& placement : *placements) placed.push_back(placement.target);
  (void)record_backups(running->parent_path(), backups, placed);
  // The guard goes just before the end: an install started in that instant is still
  // downloading when the process ends, and a replaced `end_process` lets the next one run.
  std::thread([end_process = hooks.end_process] {
    exit_after_delay([&end_process] {
      install_running = false;
      end_process();
    });
  }).detach();
  return Json{{"ok", true}, {"version", pending.version}};
}

NativeReply install_pending_update(const InstallHooks& hooks) {
  auto pending = copy_pending_update();
  if (!pending) return Error{kNoPendingUpdate};
  const auto work = update_work_dir();
  if (!work) return Error{work.error()};
  if (auto made = make_private_work_dir(*work); !made) return Error{made.error()};
  NativeReply reply = install_through(*work, *pending, hooks);
  // The work folder lies in memory (the runtime folder): it goes after every install,
  // failed or not.
  std::error_code ignored;
  fs::remove_all(*work, ignored);
  return reply;
}

}  // namespace

NativeReply install_update(const InstallHooks& hooks) {
  if (install_running.exchange(true)) return Error{kInstallRunning};
  auto reply = install_pending_update(hooks);
  if (!reply) install_running = false;
  return reply;
}

}  // namespace lumo::updater
