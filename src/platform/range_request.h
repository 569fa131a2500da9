#pragma once
// Ranged reads: the page posts a list of file ranges to "<scheme>://localhost/" and gets all
// their bytes in one reply, so that a font scan's many small reads cost few requests.
//
// The request body is JSON text: an array of [path, offset, length], the path in the paths'
// lossless text form, offset and length whole non-negative numbers. The reply body is one line
// of JSON text, an array that holds for each range the count of its bytes or the text of the
// error that stopped it, then a line feed, then the ranges' bytes one after the other.
#include <string>
#include <string_view>
#include <vector>

#include "shared/file_range.h"
#include "shared/result.h"

namespace lumo::platform {

// The most that one request may ask: a body this long holds thousands of ranges already.
inline constexpr size_t kMaxRangeRequestBytes = 4u << 20;
inline constexpr size_t kMaxRangesPerRequest = 4096;

// The ranges that a request body names; an error for anything else.
Result<std::vector<FileRange>> ranges_from_request(std::string_view body);

// The reply body for the ranges' results, in the order asked.
std::string range_reply(const std::vector<Result<std::string>>& results);

}  // namespace lumo::platform
