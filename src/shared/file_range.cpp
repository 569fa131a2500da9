#include "shared/file_range.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <limits>
#include <new>
#include <system_error>
#include <thread>

#include "shared/os_error.h"

namespace lumo {
namespace {

constexpr std::uint64_t kUnsizedReadLimit = 16u << 20;
// Threads that read one request's ranges: each open and read of a cached file is a few system
// calls, which a few threads overlap; more only contend for the same page cache.
constexpr size_t kReadThreads = 4;
constexpr size_t kRangesPerThread = 8;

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

std::vector<Result<std::string>> read_ranges(const std::vector<FileRange>& ranges) {
  std::vector<Result<std::string>> out(ranges.size(), Error{os_error_text(EFBIG)});
  std::vector<size_t> allowed;
  std::uint64_t asked = 0;
  for (size_t i = 0; i < ranges.size(); ++i) {
    asked += std::min(ranges[i].length, kMaxRangeLength);
    if (i == 0 || asked <= kMaxRangeLength) allowed.push_back(i);
  }
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t k; (k = next.fetch_add(1)) < allowed.size();) {
      const FileRange& range = ranges[allowed[k]];
      // Nothing thrown may leave a reading thread: it would end the program.
      try {
        out[allowed[k]] = read_range(range.path, range.offset, range.length);
      } catch (const std::exception& e) {
        out[allowed[k]] = Error{e.what()};
      }
    }
  };
  const size_t readers =
      std::min(kReadThreads, (allowed.size() + kRangesPerThread - 1) / kRangesPerThread);
  const size_t helpers = readers > 1 ? readers - 1 : 0;
  std::vector<std::thread> threads;
  for (size_t t = 0; t < helpers; ++t) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no thread to be had: the others read it all
    }
  }
  work();
  for (std::thread& thread : threads) thread.join();
  return out;
}

}  // namespace lumo
