#include "platform/range_request.h"

#include <charconv>
#include <optional>

#include "platform/asset_scope.h"

namespace lumo::platform {
namespace {

std::optional<std::uint64_t> parse_count(std::string_view text) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

}  // namespace

Result<RangeRequest> range_request_from_url(std::string_view url_path, std::string_view query) {
  Result<std::string> path = asset_path_from_url_path(url_path);
  if (!path) return Error{path.error()};
  std::optional<std::uint64_t> offset, length;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    const size_t eq = pair.find('=');
    const std::string_view key = pair.substr(0, eq);
    std::optional<std::uint64_t>* slot =
        key == "offset" ? &offset : key == "length" ? &length : nullptr;
    if (!slot || slot->has_value() || eq == std::string_view::npos) {
      return Error{"ranged read: unexpected parameter " + std::string(pair)};
    }
    *slot = parse_count(pair.substr(eq + 1));
    if (!*slot) return Error{"ranged read: not a count: " + std::string(pair)};
  }
  if (!offset || !length) return Error{"ranged read: offset and length are both needed"};
  return RangeRequest{std::move(*path), *offset, *length};
}

}  // namespace lumo::platform
