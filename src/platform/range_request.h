#pragma once
// Ranged-read URLs: the page reads a range of a file's bytes by loading
// "<scheme>://localhost/<percent-encoded path>?offset=<n>&length=<n>".
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/result.h"

namespace lumo::platform {

struct RangeRequest {
  std::string path;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// The file and range that a ranged-read URL's path component and query name; an error
// for a malformed path, a missing, repeated or unknown parameter, or a value that is not
// a decimal count.
Result<RangeRequest> range_request_from_url(std::string_view url_path, std::string_view query);

}  // namespace lumo::platform
