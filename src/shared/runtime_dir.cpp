#include "shared/runtime_dir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string_view>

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

Result<std::string> user_cache_dir() {
  std::string cache = env_or_empty("XDG_CACHE_HOME");
  if (!cache.empty()) return cache;
  std::string home = env_or_empty("HOME");
  if (home.empty()) return Error{"没有 XDG_RUNTIME_DIR，也没有 HOME，找不到存放会话文件的文件夹"};
  return home + "/.cache";
}

constexpr std::string_view kBootFolderPrefix = "lumo-";

}  // namespace

Result<std::string> ensure_private_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return Error{path + ": " + last_os_error_text()};
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Error{path + ": " + last_os_error_text()};
  // A link or someone else's folder would let another user decide what we read or serve.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return Error{path + ": 不是当前用户自己的文件夹"};
  }
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
    return Error{path + ": " + last_os_error_text()};
  }
  return path;
}

Result<std::string> user_runtime_dir() {
  if (std::string runtime = env_or_empty("XDG_RUNTIME_DIR"); !runtime.empty()) return runtime;
  Result<std::string> cache = user_cache_dir();
  if (!cache) return cache;
  Result<std::string> boot = boot_id();
  if (!boot) return Error{boot.error()};
  if (::mkdir(cache->c_str(), 0700) != 0 && errno != EEXIST) {
    return Error{*cache + ": " + last_os_error_text()};
  }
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
