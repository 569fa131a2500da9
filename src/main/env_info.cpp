#include "main/env_info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "shared/runtime_dir.h"
#include "shared/utf8.h"

namespace lumo {
namespace {

// An empty value counts as unset. Values are paths, so bytes that are not UTF-8 are kept:
// they reach the page through the lossless path encoding.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

// The XDG base-directory rules ignore relative values: they would name a folder in
// whatever the current folder is. TMPDIR is taken the same way.
std::optional<std::string> absolute_env(const char* name) {
  auto value = env(name);
  if (value && value->front() == '/') return value;
  return std::nullopt;
}

std::string xdg_dir(const char* name, const char* below_home) {
  return absolute_env(name).value_or(join_path(home_dir(), below_home));
}

}  // namespace

std::string home_dir() { return user_home_dir().value_or("/"); }

std::string support_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

std::string local_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

std::string temp_dir() {
  std::string dir = absolute_env("TMPDIR").value_or("/tmp");
  if (dir.back() != '/') dir += '/';
  return dir;
}

// Another user may hold the page log's folder in a shared temporary folder (made it first, or
// planted a link there): the log then goes to the user's private runtime folder instead,
// where nobody else can read it or plant anything.
std::string page_temp_dir() {
  const std::string temp = temp_dir();
  struct stat st {};
  const std::string folder = temp + PAGE_LOG_FOLDER;
  const bool ours = ::lstat(folder.c_str(), &st) != 0
                        ? errno == ENOENT
                        : S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
  if (ours) return temp;
  Result<std::string> runtime = user_runtime_dir();
  return runtime ? *runtime + "/" : temp;
}

Status prepare_page_log_folder() {
  Result<std::string> folder = ensure_private_folder(temp_dir() + PAGE_LOG_FOLDER);
  if (!folder) return Error{folder.error()};
  return Status::success();
}

std::string join_path(const std::string& base, const std::string& relative) {
  if (base.empty() || base.back() == '/') return base + relative;
  return base + "/" + relative;
}

Json env_info(const std::string& version, bool tray) {
  return Json{{"dev", false},
              {"home", path_to_text(home_dir())},
              {"local", path_to_text(local_dir())},
              {"platform", "linux"},
              {"support", path_to_text(support_dir())},
              {"tmp", path_to_text(page_temp_dir())},
              {"tray", tray},
              {"version", version},
              {"windir", ""}};
}

}  // namespace lumo
