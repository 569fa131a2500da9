#include "bridge/font_activation.h"

#include <dirent.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "main/args.h"
#include "main/env_info.h"
#include "shared/child_process.h"
#include "shared/file_range.h"
#include "shared/os_error.h"
#include "shared/runtime_dir.h"
#include "shared/utf8.h"

namespace lumo::bridge {
namespace {

// One activation at a time: they share the folder and fontconfig's cache.
std::mutex ACTIVATION_MUTEX;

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
      case '\r':  // a reader turns a written one into a line feed
        out += "&#13;";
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

// Neither the read nor the write waits in the open: a FIFO planted at either name would
// hold up every activation. Only a plain file takes the text.
Status write_if_changed(const std::string& path, const std::string& text) {
  if (Result<std::string> old = read_range(path, 0, text.size() + 1); old && *old == text) {
    return Status::success();
  }
  std::string tmp = path + ".tmp~";
  UniqueFd out(::open(tmp.c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  const Error not_plain{path_to_text(tmp) + "：不是普通文件，没有写进去"};
  // A FIFO that nobody reads refuses a write-only open that may not wait (ENXIO).
  if (!out.valid()) {
    return errno == ENXIO ? not_plain : Error{path_to_text(tmp) + "：" + last_os_error_text()};
  }
  struct stat st {};
  if (::fstat(out.get(), &st) != 0) return Error{last_os_error_text()};
  if (!S_ISREG(st.st_mode)) return not_plain;
  if (Status s = write_all(out.get(), text); !s) return s;
  out.reset();
  if (std::rename(tmp.c_str(), path.c_str()) != 0) return Error{last_os_error_text()};
  return Status::success();
}

// Whether fontconfig can read `text` as the text of an XML element: UTF-8 without the
// control characters that XML 1.0 forbids. It drops a file that holds anything else whole.
bool is_xml_text(const std::string& text) {
  if (!is_valid_utf8(text)) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    // U+FFFE and U+FFFF: EF BF BE and EF BF BF.
    if (c == 0xEF && text.compare(i + 1, 1, "\xBF") == 0 && i + 2 < text.size() &&
        (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
      return false;
    }
  }
  return true;
}

// Lists the session folder in the user's fontconfig, once.
Status ensure_fontconfig_file(const std::string& folder) {
  if (!is_xml_text(folder)) {
    return Error{"临时启用字体的文件夹路径里有 fontconfig 读不了的字符，没法启用：" +
                 path_to_text(folder)};
  }
  std::string file = session_fontconfig_file();
  if (Status s = make_private_folders(file.substr(0, file.rfind('/'))); !s) return s;
  return write_if_changed(file,
                          "<?xml version=\"1.0\"?>\n"
                          "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                          "<!-- Fonts activated for this login session by 栖墨. -->\n"
                          "<fontconfig>\n  <dir>" +
                              xml_escape(folder) + "</dir>\n</fontconfig>\n");
}

// The folders fontconfig scans besides the session folder, resolved and ending
// in "/".
std::vector<std::string> scanned_folders(FcConfig* config, const std::string& session) {
  std::vector<std::string> folders;
  FcStrList* dirs = FcConfigGetFontDirs(config);
  while (FcChar8* d = FcStrListNext(dirs)) {
    char* real = ::realpath(reinterpret_cast<const char*>(d), nullptr);
    if (!real) continue;
    std::string dir = std::string(real) + "/";
    std::free(real);
    if (dir.rfind(session + "/", 0) != 0) folders.push_back(dir);
  }
  FcStrListDone(dirs);
  return folders;
}

// The links live in numbered subfolders of the session folder, one made per
// fontOn call that adds links. fontconfig keeps one cache per folder, so a
// change rebuilds only the caches of the subfolders it touched: the fonts of
// earlier calls are not parsed again.
struct Batch {
  std::string folder;
  FcConfig* config = nullptr;
  std::vector<std::string> scanned;
  // link name → the subfolder holding it
  std::unordered_map<std::string, std::string> links;
  std::set<std::string> changed;  // subfolders whose links changed
  std::string new_subfolder;      // made by this call, when it adds links
  int last_number = 0;
};

void read_links(Batch& batch) {
  DIR* top = ::opendir(batch.folder.c_str());
  if (!top) return;
  while (const dirent* entry = ::readdir(top)) {
    const std::string name = entry->d_name;
    if (entry->d_type == DT_LNK) batch.links.emplace(name, batch.folder);  // of older versions
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    batch.last_number = std::max(batch.last_number, std::atoi(name.c_str()));
    const std::string sub = batch.folder + "/" + name;
    DIR* inner = ::opendir(sub.c_str());
    if (!inner) continue;
    while (const dirent* link = ::readdir(inner)) {
      if (link->d_name[0] != '.') batch.links.emplace(link->d_name, sub);
    }
    ::closedir(inner);
  }
  ::closedir(top);
}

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

// Whether FreeType opens the file as a font; reads its header only. fontconfig
// parses it in full once, when it rebuilds the cache. Called under
// ACTIVATION_MUTEX: one FreeType library serves one thread at a time.
bool is_font_file(const std::string& path) {
  static FT_Library library = [] {
    FT_Library made = nullptr;
    return FT_Init_FreeType(&made) == 0 ? made : nullptr;
  }();
  FT_Face face = nullptr;
  if (!library || FT_New_Face(library, path.c_str(), -1, &face) != 0) return false;
  const bool faces = face->num_faces > 0;
  FT_Done_Face(face);
  return faces;
}

Status check_font_file(const std::string& path) {
  // Messages name the path as the page gave it: the bytes need not be UTF-8.
  if (path.empty() || path[0] != '/') {
    return Error{"字体文件路径必须是完整路径：" + path_to_text(path)};
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Error{last_os_error_text()};
  if (!S_ISREG(st.st_mode)) return Error{"不是字体文件：" + path_to_text(path)};
  if (::access(path.c_str(), R_OK) != 0) return Error{last_os_error_text()};
  if (!is_font_file(path)) return Error{"不是可用的字体文件：" + path_to_text(path)};
  return Status::success();
}

// Whether the link leads to the file and the file is still there.
bool linked(const std::string& link, const std::string& path) {
  std::vector<char> target(path.size() + 2);
  ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  struct stat st;
  return n >= 0 && std::string(target.data(), static_cast<size_t>(n)) == path &&
         ::stat(link.c_str(), &st) == 0;
}

Status activate_one(const std::string& path, Batch& batch) {
  const std::string name = link_name(path);
  auto found = batch.links.find(name);
  if (found != batch.links.end() && linked(found->second + "/" + name, path)) {
    return Status::success();
  }
  if (Status s = check_font_file(path); !s) return s;
  if (in_scanned_folder(path, batch)) return Status::success();
  if (found != batch.links.end()) {
    ::unlink((found->second + "/" + name).c_str());
    batch.changed.insert(found->second);
    batch.links.erase(found);
  }
  if (batch.new_subfolder.empty()) {
    const std::string sub = batch.folder + "/" + std::to_string(batch.last_number + 1);
    if (::mkdir(sub.c_str(), 0700) != 0) return Error{last_os_error_text()};
    batch.new_subfolder = sub;
    ++batch.last_number;
  }
  const std::string link = batch.new_subfolder + "/" + name;
  if (::symlink(path.c_str(), link.c_str()) != 0) return Error{last_os_error_text()};
  batch.links.emplace(name, batch.new_subfolder);
  batch.changed.insert(batch.new_subfolder);
  return Status::success();
}

Status deactivate_one(const std::string& path, Batch& batch) {
  auto found = batch.links.find(link_name(path));
  if (found == batch.links.end()) return Status::success();
  if (::unlink((found->second + "/" + found->first).c_str()) != 0 && errno != ENOENT) {
    return Error{last_os_error_text()};
  }
  batch.changed.insert(found->second);
  batch.links.erase(found);
  return Status::success();
}

// Writes fontconfig's cache of a folder afresh, so that programs reading their
// font list find it current and need not scan the folder themselves.
void write_font_cache(const std::string& folder, FcConfig* config) {
  FcCache* cache = FcDirCacheRead(reinterpret_cast<const FcChar8*>(folder.c_str()), FcTrue, config);
  if (cache) FcDirCacheUnload(cache);
}

// Leaves every touched subfolder's cache current; an emptied subfolder goes,
// and the session folder's own cache, which lists the subfolders, follows.
void update_font_caches(Batch& batch) {
  bool subfolders_changed = !batch.new_subfolder.empty();
  for (const std::string& sub : batch.changed) {
    if (::rmdir(sub.c_str()) == 0) {
      FcDirCacheUnlink(reinterpret_cast<const FcChar8*>(sub.c_str()), batch.config);
      subfolders_changed = true;
    } else {
      write_font_cache(sub, batch.config);
    }
  }
  if (subfolders_changed) write_font_cache(batch.folder, batch.config);
}

using PathAction = Status (*)(const std::string& path, Batch& batch);

Result<Json> for_each_path(const Json& paths, PathAction action) {
  if (!paths.is_array()) return Error{"缺少字体文件列表 paths"};
  std::lock_guard lock(ACTIVATION_MUTEX);
  auto folder = session_font_folder();
  if (!folder) return Error{folder.error()};
  if (Status s = ensure_fontconfig_file(*folder); !s) return Error{s.error()};
  std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> config(FcInitLoadConfig(), FcConfigDestroy);
  if (!config) return Error{"读不到 fontconfig 的设置"};
  Batch batch{.folder = *folder, .config = config.get()};
  read_links(batch);
  if (action == activate_one) batch.scanned = scanned_folders(config.get(), *folder);
  Json results = Json::array();
  for (const Json& path : paths) {
    Status status = Error{"字体文件路径不是文本"};
    if (path.is_string()) {
      const auto file = path_of_text(path.get_ref<const std::string&>());
      status = file ? action(*file, batch) : Status(Error{file.error()});
    }
    results.push_back(font_on_result(path, status));
  }
  update_font_caches(batch);
  return results;
}

}  // namespace

Result<std::string> session_font_folder() {
  Result<std::string> runtime = user_runtime_dir();
  if (!runtime) return runtime;
  return ensure_private_folder(*runtime + "/lumo-fonts");
}

std::string session_fontconfig_file() {
  return join_path(support_dir(), "fontconfig/conf.d/60-lumo-session-fonts.conf");
}

void remove_odd_fontconfig_file() {
  const std::string file = session_fontconfig_file();
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return;
  // A folder that holds something is left: its files are not ours to delete.
  (void)(S_ISDIR(st.st_mode) ? ::rmdir(file.c_str()) : ::unlink(file.c_str()));
}

void tidy_session_fonts() {
  std::lock_guard lock(ACTIVATION_MUTEX);
  auto folder = session_font_folder();
  if (!folder) return;
  // An entry written in an earlier session may name a folder that is gone, one that
  // another user could now create.
  if (::access(session_fontconfig_file().c_str(), F_OK) == 0) (void)ensure_fontconfig_file(*folder);
  for (const std::string& old : earlier_boot_folders()) {
    std::error_code ignored;
    std::filesystem::remove_all(old + "/lumo-fonts", ignored);
  }
}

Result<Json> activate_fonts(const Json& paths) { return for_each_path(paths, activate_one); }

Result<Json> deactivate_fonts(const Json& paths) { return for_each_path(paths, deactivate_one); }

}  // namespace lumo::bridge
