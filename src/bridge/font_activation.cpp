#include "bridge/font_activation.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "shared/child_process.h"
#include "shared/os_error.h"
#include "shared/runtime_dir.h"

namespace lumo::bridge {
namespace {

// One activation at a time: they share the folder and fontconfig's cache.
std::mutex ACTIVATION_MUTEX;

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

Status make_dirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    if (::mkdir(path.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST) {
      return Error{last_os_error_text()};
    }
  }
  return Status::success();
}

std::string xml_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The same file always gets the same link name, so that a later bridge process
// of the same session finds what an earlier one activated.
std::string link_name(const std::string& path) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(path.data(), path.size(), digest, &size, EVP_sha256(), nullptr);
  char hex[17];
  for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  std::string base = path.substr(path.rfind('/') + 1);
  if (base.size() > 200) base.resize(200);
  return std::string(hex) + "-" + base;
}

Status write_if_changed(const std::string& path, const std::string& text) {
  {
    std::ifstream in(path, std::ios::binary);
    std::stringstream old;
    old << in.rdbuf();
    if (in && old.str() == text) return Status::success();
  }
  std::string tmp = path + ".tmp~";
  UniqueFd out(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!out.valid()) return Error{last_os_error_text()};
  if (Status s = write_all(out.get(), text); !s) return s;
  out.reset();
  if (std::rename(tmp.c_str(), path.c_str()) != 0) return Error{last_os_error_text()};
  return Status::success();
}

// Lists the session folder in the user's fontconfig, once.
Status ensure_fontconfig_file(const std::string& folder) {
  std::string file = session_fontconfig_file();
  if (Status s = make_dirs(file.substr(0, file.rfind('/'))); !s) return s;
  return write_if_changed(file,
                          "<?xml version=\"1.0\"?>\n"
                          "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                          "<!-- Fonts activated for this login session by 栖墨. -->\n"
                          "<fontconfig>\n  <dir>" +
                              xml_escape(folder) + "</dir>\n</fontconfig>\n");
}

// Rewrites fontconfig's cache of the session folder, so that the next program
// that reads its font list (or re-reads it) sees the change at once.
void refresh_font_cache(const std::string& folder) {
  FcConfig* config = FcInitLoadConfig();
  if (!config) return;
  FcDirCacheRescan(reinterpret_cast<const FcChar8*>(folder.c_str()), config);
  FcConfigDestroy(config);
}

// The folders fontconfig scans besides the session folder, resolved and ending
// in "/".
std::vector<std::string> scanned_folders(const std::string& session) {
  std::vector<std::string> folders;
  FcConfig* config = FcInitLoadConfig();
  if (!config) return folders;
  FcStrList* dirs = FcConfigGetFontDirs(config);
  while (FcChar8* d = FcStrListNext(dirs)) {
    char* real = ::realpath(reinterpret_cast<const char*>(d), nullptr);
    if (!real) continue;
    std::string dir = std::string(real) + "/";
    std::free(real);
    if (dir != session + "/") folders.push_back(dir);
  }
  FcStrListDone(dirs);
  FcConfigDestroy(config);
  return folders;
}

// One fontOn or fontOff call: the session folder, what fontconfig scans
// already, and whether the folder changed.
struct Batch {
  std::string folder;
  std::vector<std::string> scanned;
  bool changed = false;
};

bool in_scanned_folder(const std::string& path, const Batch& batch) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return false;
  std::string file(real);
  std::free(real);
  for (const std::string& dir : batch.scanned) {
    if (file.compare(0, dir.size(), dir) == 0) return true;
  }
  return false;
}

Json font_on_result(const Json& path, const Status& status) {
  return Json{{"error", status ? Json(nullptr) : Json(status.error())},
              {"ok", status.ok()},
              {"path", path}};
}

Status check_font_file(const std::string& path) {
  if (path.empty() || path[0] != '/') return Error{"字体文件路径必须是完整路径：" + path};
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Error{last_os_error_text()};
  if (!S_ISREG(st.st_mode)) return Error{"不是字体文件：" + path};
  unsigned faces = FcFreeTypeQueryAll(reinterpret_cast<const FcChar8*>(path.c_str()), -1, nullptr,
                                      nullptr, nullptr);
  if (faces == 0) return Error{"不是可用的字体文件：" + path};
  return Status::success();
}

// Whether the link is there and leads to the file.
bool linked(const std::string& link, const std::string& path) {
  std::vector<char> target(path.size() + 2);
  ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  return n >= 0 && std::string(target.data(), static_cast<size_t>(n)) == path;
}

Status activate_one(const std::string& path, Batch& batch) {
  if (Status s = check_font_file(path); !s) return s;
  const std::string link = batch.folder + "/" + link_name(path);
  if (linked(link, path) || in_scanned_folder(path, batch)) return Status::success();
  ::unlink(link.c_str());
  if (::symlink(path.c_str(), link.c_str()) != 0) return Error{last_os_error_text()};
  batch.changed = true;
  return Status::success();
}

Status deactivate_one(const std::string& path, Batch& batch) {
  const std::string link = batch.folder + "/" + link_name(path);
  if (::unlink(link.c_str()) == 0) {
    batch.changed = true;
  } else if (errno != ENOENT) {
    return Error{last_os_error_text()};
  }
  return Status::success();
}

using PathAction = Status (*)(const std::string& path, Batch& batch);

Result<Json> for_each_path(const Json& paths, PathAction action) {
  if (!paths.is_array()) return Error{"缺少字体文件列表 paths"};
  std::lock_guard lock(ACTIVATION_MUTEX);
  auto folder = session_font_folder();
  if (!folder) return Error{folder.error()};
  if (Status s = ensure_fontconfig_file(*folder); !s) return Error{s.error()};
  Batch batch{.folder = *folder};
  if (action == activate_one) batch.scanned = scanned_folders(*folder);
  Json results = Json::array();
  for (const Json& path : paths) {
    Status status = path.is_string() ? action(path.get<std::string>(), batch)
                                     : Status(Error{"字体文件路径不是文本"});
    results.push_back(font_on_result(path, status));
  }
  if (batch.changed) refresh_font_cache(batch.folder);
  return results;
}

}  // namespace

Result<std::string> session_font_folder() {
  Result<std::string> runtime = user_runtime_dir();
  if (!runtime) return runtime;
  return ensure_private_folder(*runtime + "/lumo-fonts");
}

std::string session_fontconfig_file() {
  std::string config = env_or_empty("XDG_CONFIG_HOME");
  if (config.empty()) config = env_or_empty("HOME") + "/.config";
  return config + "/fontconfig/conf.d/60-lumo-session-fonts.conf";
}

Result<Json> activate_fonts(const Json& paths) { return for_each_path(paths, activate_one); }

Result<Json> deactivate_fonts(const Json& paths) { return for_each_path(paths, deactivate_one); }

}  // namespace lumo::bridge
