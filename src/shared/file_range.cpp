#include "shared/file_range.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>

#include "shared/os_error.h"

namespace lumo {
namespace {

constexpr std::uint64_t kUnsizedReadLimit = 16u << 20;

// How many bytes past `offset` a read can bring: a huge request must never size the buffer.
std::uint64_t readable_after(const struct stat& st, std::uint64_t offset) {
  if (!S_ISREG(st.st_mode)) return kUnsizedReadLimit;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  return size > offset ? size - offset : 0;
}

// Reads from the current position until `wanted` bytes or the end of the file.
Result<std::string> read_up_to(int fd, std::uint64_t wanted) {
  std::string bytes;
  try {
    bytes.resize(wanted);
  } catch (const std::bad_alloc&) {
    return Error{os_error_text(ENOMEM)};
  }
  auto filled = read_full(fd, bytes.data(), bytes.size());
  if (!filled) return Error{filled.error()};
  bytes.resize(*filled);
  return bytes;
}

}  // namespace

Result<OpenRange> open_range(const std::string& path, std::uint64_t offset, std::uint64_t length) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return Error{last_os_error_text()};
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return Error{last_os_error_text()};
  if (S_ISDIR(st.st_mode)) return Error{os_error_text(EISDIR)};
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return Error{os_error_text(EINVAL)};
  }
  if (::lseek(fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
    return Error{last_os_error_text()};
  }
  const std::uint64_t readable = std::min(length, readable_after(st, offset));
  if (readable > kMaxRangeLength) return Error{os_error_text(EFBIG)};
  return OpenRange{std::move(fd), readable};
}

Result<std::string> read_range(const std::string& path, std::uint64_t offset,
                               std::uint64_t length) {
  auto range = open_range(path, offset, length);
  if (!range) return Error{range.error()};
  return read_up_to(range->fd.get(), range->length);
}

}  // namespace lumo
