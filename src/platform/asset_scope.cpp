#include "platform/asset_scope.h"

#include <climits>
#include <cstdlib>
#include <memory>

#include "shared/os_error.h"
#include "shared/utf8.h"

namespace lumo::platform {

namespace {

Result<std::string> real_path(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return Error{last_os_error_text()};
  return std::string(resolved.get());
}

bool is_within(const std::string& file, const std::string& dir) {
  if (dir == "/") return true;
  return file.size() > dir.size() && file.compare(0, dir.size(), dir) == 0 &&
         file[dir.size()] == '/';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Status AssetScope::allow(const std::string& dir) {
  if (dir.empty()) return Error{"asset scope: empty folder path"};
  std::lock_guard lock(mutex_);
  for (const std::string& d : dirs_) {
    if (d == dir) return Status::success();
  }
  dirs_.push_back(dir);
  return Status::success();
}

Result<std::string> AssetScope::resolve(const std::string& path) const {
  if (path.empty() || path[0] != '/') return Error{"asset protocol: not an absolute path: " + path};
  Result<std::string> file = real_path(path);
  if (!file) return Error{"asset protocol: " + path + ": " + file.error()};
  std::vector<std::string> dirs;
  {
    std::lock_guard lock(mutex_);
    dirs = dirs_;
  }
  // Folders are resolved at each request: they need not exist when allowed, and a
  // link among them may point elsewhere by now.
  for (const std::string& dir : dirs) {
    Result<std::string> real_dir = real_path(dir);
    if (real_dir && is_within(*file, *real_dir)) return file;
  }
  return Error{"asset protocol not configured to allow the path: " + path};
}

Result<std::string> asset_path_from_url_path(std::string_view url_path) {
  if (!url_path.empty() && url_path[0] == '/') url_path.remove_prefix(1);
  std::string out;
  for (size_t i = 0; i < url_path.size(); ++i) {
    if (url_path[i] != '%') {
      out += url_path[i];
      continue;
    }
    int hi = i + 2 < url_path.size() ? hex_value(url_path[i + 1]) : -1;
    int lo = hi >= 0 ? hex_value(url_path[i + 2]) : -1;
    if (lo < 0) return Error{"asset protocol: malformed escape in " + std::string(url_path)};
    char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0') return Error{"asset protocol: NUL in path"};
    out += c;
    i += 2;
  }
  return text_to_path(out);
}

}  // namespace lumo::platform
