#pragma once
// Reading a range of a file's bytes: the one way the native methods and the ranged-read
// URLs open, position and bound a read, so that both give the same bytes and errors.
#include <cstdint>
#include <string>
#include <vector>

#include "shared/fd_io.h"
#include "shared/result.h"

namespace lumo {

// A file opened for reading and positioned at a range's start, and how many bytes the
// range can bring: the length asked for, clipped to what the file holds past the start.
struct OpenRange {
  UniqueFd fd;
  std::uint64_t length = 0;
};

// The most bytes one range may bring: a sparse file or a font's table length can name
// far more than memory holds, and no file the page reads whole comes near it.
inline constexpr std::uint64_t kMaxRangeLength = 64u << 20;

// Opens without ever blocking on a pipe that has no writer; a folder is an error.
// Pipes, devices and /proc files report no size; a range of them brings at most 16 MiB.
// A range that would bring more than kMaxRangeLength is refused ("File too large").
Result<OpenRange> open_range(const std::string& path, std::uint64_t offset, std::uint64_t length);

// The bytes of [offset, offset + length) that the file holds, or the system's error text.
Result<std::string> read_range(const std::string& path, std::uint64_t offset, std::uint64_t length);

struct FileRange {
  std::string path;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// Each range as read_range reads it, several files at a time. Together the ranges bring at
// most kMaxRangeLength bytes: counting each range's length as asked (none brings more), a range
// that would pass that sum is refused ("File too large") without being opened; the first is
// always read, under read_range's own limit. So a request of one range reads what read_range
// reads, and no request holds more than kMaxRangeLength bytes.
std::vector<Result<std::string>> read_ranges(const std::vector<FileRange>& ranges);

}  // namespace lumo
