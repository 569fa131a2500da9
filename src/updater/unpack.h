#pragma once
// Unpacking the update archive without letting any entry escape the target folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumo::updater {

// What an update package may hold once unpacked. The work folder lies in the user's runtime
// folder, a file system in memory that logind sizes at a tenth of the machine's memory by
// default: a real package (the program, its helpers and a few data files, some tens of MB
// in a few dozen entries) stays far below, and a crafted one cannot fill that memory.
struct UnpackLimits {
  uint64_t bytes;
  uint64_t entries;
};
inline constexpr UnpackLimits kPackageLimits = {256ull << 20, 10'000};

struct UnpackError {
  std::string text;
  // The archive holds more entries or bytes than the limits allow.
  bool too_large = false;
};

// Unpacks the zip archive held in `archive_bytes` into `target`. Only files, folders and
// links are written; an entry with an absolute path or a ".." part, a link that is
// absolute or climbs with "..", writing through a link, and two entries whose paths differ
// only in case or Unicode normalisation (or not at all), unless both are folders, are
// refused, as is an archive that holds more than `limits`, each entry counted before it is
// written. Nothing when every entry was written; else a description, and entries
// written before it stay in `target`. An entry without permission bits is written as 0644
// (a folder as 0755), less the umask.
std::optional<UnpackError> unpack_zip(std::string_view archive_bytes,
                                      const std::filesystem::path& target,
                                      const UnpackLimits& limits = kPackageLimits);

}  // namespace lumo::updater
