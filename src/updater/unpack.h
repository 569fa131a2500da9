#pragma once
// Unpacking the update archive without letting any entry escape the target folder.
#include <filesystem>
#include <string_view>

#include "shared/result.h"

namespace lumo::updater {

// Unpacks the zip archive held in `archive_bytes` into `target`. Only files, folders and
// links are written; an entry with an absolute path or a ".." part, a link that is
// absolute or climbs with "..", writing through a link, and two entries whose paths differ
// only in case or Unicode normalisation (or not at all), unless both are folders, are
// refused. A refusal or a damaged
// archive fails with a description; entries written before it stay in `target`. An
// entry without permission bits is written as 0644 (a folder as 0755), less the umask.
Status unpack_zip(std::string_view archive_bytes, const std::filesystem::path& target);

}  // namespace lumo::updater
