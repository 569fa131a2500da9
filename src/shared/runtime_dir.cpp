#include "shared/runtime_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>

#include "shared/fd_io.h"
#include "shared/os_error.h"

namespace lumo {
namespace {

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

Result<std::string> boot_id() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  if (!(in >> id) || id.empty())
    return Error{"/proc/sys/kernel/random/boot_id: 读不到本次开机的标识"};
  return id;
}

bool is_absolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

// Relative values are ignored, as the XDG base-directory rules say: they would name a
// folder in whatever the current folder happens to be.
Result<std::string> user_cache_dir() {
  std::string cache = env_or_empty("XDG_CACHE_HOME");
  if (is_absolute(cache)) return cache;
  std::optional<std::string> home = user_home_dir();
  if (!home) return Error{"没有 XDG_RUNTIME_DIR，也没有 HOME，找不到存放会话文件的文件夹"};
  return *home + "/.cache";
}

// $XDG_RUNTIME_DIR, when it is what the XDG rules promise: an absolute path of a real folder
// (not a link) that this user owns and nobody else may enter. A value such as /tmp would let
// another user take the lock and socket names first; it is not ours to tighten either.
std::optional<std::string> session_runtime_dir() {
  std::string dir = env_or_empty("XDG_RUNTIME_DIR");
  struct stat st {};
  if (!is_absolute(dir) || ::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    return std::nullopt;
  }
  return dir;
}

constexpr std::string_view kBootFolderPrefix = "lumo-";

}  // namespace

std::optional<std::string> user_home_dir() {
  std::string home = env_or_empty("HOME");
  if (is_absolute(home)) return home;
  // A session started without HOME (a service, `env -i`) still has a home folder.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

Status make_private_folders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    if (::mkdir(path.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST) {
      return Error{path.substr(0, i) + ": " + last_os_error_text()};
    }
  }
  return Status::success();
}

Result<std::string> ensure_private_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return Error{path + ": " + last_os_error_text()};
  }
  // Checked and tightened through one descriptor, so that what is checked is what is
  // changed. A link or someone else's folder would let another user decide what we read
  // or serve.
  const std::string not_ours = path + ": 不是当前用户自己的文件夹";
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    return Error{errno == ELOOP || errno == ENOTDIR ? not_ours
                                                    : path + ": " + last_os_error_text()};
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Error{path + ": " + last_os_error_text()};
  if (st.st_uid != ::geteuid()) return Error{not_ours};
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) {
    return Error{path + ": " + last_os_error_text()};
  }
  return path;
}

Result<std::string> user_runtime_dir() {
  if (auto runtime = session_runtime_dir()) return *runtime;
  Result<std::string> cache = user_cache_dir();
  if (!cache) return cache;
  Result<std::string> boot = boot_id();
  if (!boot) return Error{boot.error()};
  if (Status made = make_private_folders(*cache); !made) return Error{made.error()};
  return ensure_private_folder(*cache + "/" + std::string(kBootFolderPrefix) + *boot);
}

std::vector<std::string> earlier_boot_folders() {
  std::vector<std::string> found;
  Result<std::string> cache = user_cache_dir();
  Result<std::string> boot = boot_id();
  if (!cache || !boot) return found;
  DIR* dir = ::opendir(cache->c_str());
  if (!dir) return found;
  const std::string current = std::string(kBootFolderPrefix) + *boot;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // A boot id is a UUID: 36 characters after the prefix.
    if (name.size() != kBootFolderPrefix.size() + 36 || name.rfind(kBootFolderPrefix, 0) != 0 ||
        name == current) {
      continue;
    }
    const std::string path = *cache + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
      found.push_back(path);
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace lumo
