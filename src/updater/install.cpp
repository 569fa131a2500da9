#include "updater/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "main/args.h"
#include "shared/child_process.h"
#include "shared/os_error.h"
#include "updater/child_process.h"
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
// The executable names an update package may carry, in the order they are looked for.
constexpr const char* kExecutableNames[] = {"栖墨", "砚川"};

// Reads at most `limit` bytes: a file longer than the promised size is wrong anyway.
Result<std::string> read_file_prefix(const fs::path& path, uint64_t limit) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return Error{last_os_error_text()};
  std::string bytes;
  char buffer[65536];
  while (bytes.size() < limit) {
    const ssize_t n =
        ::read(fd.get(), buffer, std::min<uint64_t>(sizeof buffer, limit - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{last_os_error_text()};
    if (n == 0) break;
    bytes.append(buffer, n);
  }
  return bytes;
}

// A fresh folder that only this user can enter, so that nobody else can swap the archive
// or plant links in a shared temporary folder.
Status make_private_work_dir(const fs::path& work) {
  std::error_code error;
  fs::remove_all(work, error);
  fs::create_directories(work.parent_path(), error);
  if (error) return Error{os_error_text(error.value())};
  if (::mkdir(work.c_str(), 0700) != 0) return Error{last_os_error_text()};
  return {};
}

std::optional<PendingUpdate> copy_pending_update() {
  auto pending = lock_pending_update();
  return pending.slot;
}

// Every file directly in the new-version folder goes into the program folder.
Status replace_program_files(const fs::path& new_executable, const fs::path& running_executable) {
  const fs::path new_folder = new_executable.parent_path();
  const fs::path program_folder = running_executable.parent_path();
  std::error_code error;
  fs::directory_iterator listing(new_folder, error);
  if (error) return Error{os_error_text(error.value())};
  ReplacementList replaced;
  while (auto entry = next_dir_entry(listing)) {
    if (!fs::is_regular_file(entry->path(), error)) continue;
    // The new executable takes the running one's place, whatever either is called.
    const fs::path target = entry->path() == new_executable
                                ? running_executable
                                : program_folder / entry->path().filename();
    if (fs::exists(fs::symlink_status(target, error))) {
      const fs::path backup = target.string() + ".old";
      ::unlink(backup.c_str());
      if (::rename(target.c_str(), backup.c_str()) != 0) {
        const std::string reason = last_os_error_text();
        roll_back(replaced);
        return Error{"没有权限替换「" + program_folder.string() + "」里的栖墨（" + reason +
                     "）。可以到官网下载新版手动替换。"};
      }
      replaced.emplace_back(backup, target);
    }
    if (!fs::copy_file(entry->path(), target, error)) {
      roll_back(replaced);
      return Error{"放入新版栖墨失败，已恢复旧版（" + os_error_text(error.value()) + "）。"};
    }
  }
  return {};
}

}  // namespace

void end_process_now() { ::_exit(0); }

fs::path update_work_dir() {
  const char* tmp = std::getenv("TMPDIR");
  return fs::path(tmp && *tmp ? tmp : "/tmp") / "lumo-client-update";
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

NativeReply install_update(const InstallHooks& hooks) {
  auto pending = copy_pending_update();
  if (!pending) return Error{kNoPendingUpdate};
  const std::string url = arg_str(pending->package, "url");
  std::string sha256 = arg_str(pending->package, "sha256");
  std::transform(sha256.begin(), sha256.end(), sha256.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  const uint64_t size = arg_count(pending->package, "size");

  const fs::path work = update_work_dir();
  if (auto made = make_private_work_dir(work); !made) return Error{made.error()};

  const fs::path archive = work / "update.zip";
  auto download = run_to_end({"curl", "-sSfL", "--max-time", "900", "-o", archive.string(), url});
  if (!download || *download != 0) return Error{kDownloadFailed};

  auto bytes = read_file_prefix(archive, size + 1);
  if (!bytes) return Error{bytes.error()};
  if (bytes->size() != size || sha256_hex(*bytes) != sha256) {
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return Error{kPackageDamaged};
  }

  const fs::path unpacked = work / "x";
  std::error_code error;
  fs::create_directories(unpacked, error);
  if (error) return Error{os_error_text(error.value())};
  // Unpack the bytes just checked, not the file again, which could have changed since.
  if (!unpack_zip(*bytes, unpacked)) return Error{kUnpackFailed};

  std::optional<fs::path> new_executable;
  for (const char* name : kExecutableNames) {
    if ((new_executable = find_file(unpacked, name, 2))) break;
  }
  if (!new_executable) return Error{kNoExecutable};

  auto running = hooks.running_executable();
  if (!running) return Error{running.error()};
  if (!running->has_parent_path()) return Error{kNoProgramFolder};

  if (auto replaced = replace_program_files(*new_executable, *running); !replaced) {
    return Error{replaced.error()};
  }
  fs::remove_all(work, error);

  if (auto started = start_detached({running->string()}); !started) return Error{started.error()};
  std::thread(exit_after_delay, hooks.end_process).detach();
  return Json{{"ok", true}, {"version", pending->version}};
}

}  // namespace lumo::updater
