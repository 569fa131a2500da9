#pragma once
// The page's file access: `list`, `stat`, `read`, `readText`, `writeText` and `remove`.
// Each call stands alone, blocks, and keeps nothing open after it returns. Paths are
// used as given; links are followed.
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>

#include "main/native_reply.h"
#include "shared/json.h"

namespace lumo {

using FileMethod = NativeReply (*)(const Json& a);

// The file method named `m`, or null when `m` names none.
FileMethod file_method(const std::string& m);

// Seconds (whole) and milliseconds (with their fraction) since 1970 of a file time,
// the count of 100 ns ticks since 1601; (0, 0.0) for any time before 1970.
std::pair<std::uint64_t, double> file_time_to_unix(std::int64_t file_time);

// The file time of a time since 1970, saturating far outside the representable years.
std::int64_t file_time_of(const timespec& since_1970);

// The temporary path through which `writeText` replaces `path`: the extension of its
// last name replaced by "tmp~" (client.json → client.tmp~, notes → notes.tmp~).
std::string temp_path_for(const std::string& path);

}  // namespace lumo
