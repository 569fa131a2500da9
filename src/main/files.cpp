#include "main/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "main/args.h"
#include "main/env_info.h"
#include "shared/base64.h"
#include "shared/fd_io.h"
#include "shared/file_range.h"
#include "shared/os_error.h"
#include "shared/utf8.h"

namespace lumo {
namespace {

// 100 ns ticks from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochTicks = 116444736000000000;
constexpr std::int64_t kTicksPerSecond = 10'000'000;

Error os_error() { return Error{last_os_error_text()}; }

std::optional<struct stat> metadata(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

std::uint64_t size_of(const struct stat& st) { return static_cast<std::uint64_t>(st.st_size); }

// Reads from the current position until `wanted` bytes or the end of the file and gives
// them as standard Base64. It reads piece by piece into a buffer on the stack, so the
// reply is the one allocation of the size of the range.
Result<std::string> read_base64(int fd, std::uint64_t wanted) {
  constexpr size_t kPiece = 48 * 1024;  // whole groups of three keep the pieces joinable
  char piece[kPiece];
  std::string text;
  text.reserve(4 * ((wanted + 2) / 3));
  while (wanted > 0) {
    const size_t want = static_cast<size_t>(std::min<std::uint64_t>(kPiece, wanted));
    auto read = read_full(fd, piece, want);
    if (!read) return Error{read.error()};
    const size_t filled = *read;
    if (filled == 0) break;
    append_base64(text, std::string_view(piece, filled));
    wanted -= filled;
    if (filled < want) break;  // the end of the file
  }
  return text;
}

Json file_stat_json(const struct stat& st) {
  auto [seconds, millis] = file_time_to_unix(file_time_of(st.st_mtim));
  return Json{
      {"dir", S_ISDIR(st.st_mode)}, {"mtime", seconds}, {"mtimeMs", millis}, {"size", size_of(st)}};
}

NativeReply list(const Json& a) {
  Json rows = Json::array();
  const auto dir_path = arg_path(a, "dir");
  if (!dir_path) return rows;
  const std::string& dir = *dir_path;
  DIR* stream = ::opendir(dir.c_str());
  if (!stream) return rows;
  // A failing readdir ends the listing with the rows gathered so far.
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    auto st = metadata(join_path(dir, std::string(name)));
    if (!st) continue;  // a dangling link, or gone since it was listed
    auto [seconds, millis] = file_time_to_unix(file_time_of(st->st_mtim));
    rows.push_back(Json::array({path_to_text(name), S_ISDIR(st->st_mode), size_of(*st), seconds}));
  }
  ::closedir(stream);
  return rows;
}

NativeReply stat(const Json& a) {
  const auto path = arg_path(a, "path");
  auto st = path ? metadata(*path) : std::nullopt;
  return st ? file_stat_json(*st) : Json(nullptr);
}

NativeReply read(const Json& a) {
  const auto path = arg_path(a, "path");
  if (!path) return Error{path.error()};
  auto range = open_range(*path, arg_count(a, "offset"), arg_count(a, "length"));
  if (!range) return Error{range.error()};
  auto text = read_base64(range->fd.get(), range->length);
  if (!text) return Error{text.error()};
  return Json(std::move(*text));
}

NativeReply read_text(const Json& a) {
  const auto path = arg_path(a, "path");
  if (!path) return Json(nullptr);
  auto bytes = read_range(*path, 0, std::numeric_limits<std::uint64_t>::max());
  if (!bytes || !is_valid_utf8(*bytes)) return Json(nullptr);
  return Json(std::move(*bytes));
}

// Two paths that differ only in their extension share one temporary file; writing one
// at a time keeps one call from moving another call's text into place.
std::mutex& write_lock() {
  static std::mutex lock;
  return lock;
}

// Makes the rename itself durable; a failure here loses nothing already written.
void sync_folder_of(const std::filesystem::path& file) {
  std::string folder = file.parent_path().empty() ? "." : file.parent_path().string();
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes `text` to the temporary file `temp` and renames it to `path`.
Status replace_file(const std::string& path, const std::string& temp, const std::string& text) {
  // Never through a link, and never waiting in the open: something planted at the temporary
  // name (a link to a file of this user's, a FIFO nobody reads) must neither take the text
  // nor hold up this write and every later one behind the lock. Only a plain file is written.
  UniqueFd fd(::open(temp.c_str(),
                     O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (fd.get() < 0) return os_error();
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return os_error();
  if (!S_ISREG(st.st_mode)) return Error{path_to_text(temp) + "：不是普通文件，没有写进去"};
  // From here the temporary file is this write's own: a failure (a full disk, say) removes it.
  Status written = write_all(fd.get(), text);
  // The text must be on disk before the rename can make it the file's content.
  if (written && (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0)) written = os_error();
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) written = os_error();
  if (!written) {
    ::unlink(temp.c_str());
    return written;
  }
  sync_folder_of(temp);
  return Status::success();
}

// Keeps the file at `path` byte for byte under the new name `keep`, never replacing what is
// there: a second link to it, or a copy where the file system has none. No file at `path`
// is nothing to keep.
Status keep_as(const std::string& path, const std::string& keep) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? Status::success() : os_error();
  if (::link(path.c_str(), keep.c_str()) == 0) return Status::success();
  if (errno == EEXIST) return os_error();
  return copy_to_new_file(path, keep, st.st_mode & 07777);
}

NativeReply write_text(const Json& a) {
  const auto path_text = arg_path(a, "path");
  if (!path_text) return Error{path_text.error()};
  const std::string& path = *path_text;
  const auto keep = arg_path(a, "keep");
  if (!keep) return Error{keep.error()};
  const std::string text = arg_str(a, "text");
  const std::string temp = temp_path_for(path);
  const auto parent = std::filesystem::path(temp).parent_path();
  if (!parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) return Error{os_error_text(error.value())};
  }
  std::lock_guard lock(write_lock());
  // With `keep`, the file is replaced only once its old bytes are kept under that name. A
  // failure there is told by that name, so that it is not taken for a failed write.
  if (!keep->empty()) {
    if (Status kept = keep_as(path, *keep); !kept) {
      return Error{path_to_text(std::filesystem::path(*keep).filename().string()) + "：" +
                   kept.error()};
    }
  }
  if (Status replaced = replace_file(path, temp, text); !replaced) {
    if (!keep->empty()) ::unlink(keep->c_str());
    return Error{replaced.error()};
  }
  return done_ok();
}

NativeReply remove(const Json& a) {
  // Every failure is ignored.
  if (const auto path = arg_path(a, "path")) ::unlink(path->c_str());
  return done_ok();
}

}  // namespace

FileMethod file_method(const std::string& m) {
  static const std::unordered_map<std::string, FileMethod> methods{{"list", list},
                                                                   {"stat", stat},
                                                                   {"read", read},
                                                                   {"readText", read_text},
                                                                   {"writeText", write_text},
                                                                   {"remove", remove}};
  auto it = methods.find(m);
  return it == methods.end() ? nullptr : it->second;
}

std::pair<std::uint64_t, double> file_time_to_unix(std::int64_t file_time) {
  if (file_time < kUnixEpochTicks) return {0, 0.0};
  const std::int64_t since = file_time - kUnixEpochTicks;
  const auto seconds = static_cast<std::uint64_t>(since / kTicksPerSecond);
  const auto nanos = static_cast<std::uint64_t>(since % kTicksPerSecond) * 100;
  return {seconds, (static_cast<double>(seconds) + static_cast<double>(nanos) / 1e9) * 1000.0};
}

std::int64_t file_time_of(const timespec& since_1970) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kLatest = (kMax - kUnixEpochTicks) / kTicksPerSecond - 1;
  constexpr std::int64_t kEarliest = -kUnixEpochTicks / kTicksPerSecond;
  const std::int64_t seconds = since_1970.tv_sec;
  if (seconds > kLatest) return kMax;
  if (seconds < kEarliest) return 0;
  return kUnixEpochTicks + seconds * kTicksPerSecond + since_1970.tv_nsec / 100;
}

std::string temp_path_for(const std::string& path) {
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  const size_t slash = trimmed.rfind('/');
  const size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view name = trimmed.substr(name_start);
  // No name to give an extension: the path itself, which then cannot be opened as a file.
  if (name.empty() || name == "." || name == "..") return path;
  const size_t dot = trimmed.rfind('.');
  // A dot that starts the name (".config") marks no extension.
  const bool has_extension = dot != std::string_view::npos && dot > name_start;
  return std::string(has_extension ? trimmed.substr(0, dot) : trimmed) + ".tmp~";
}

}  // namespace lumo
