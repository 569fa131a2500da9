#include "platform/range_request.h"

#include "shared/json.h"
#include "shared/utf8.h"

namespace lumo::platform {
namespace {

Error refused(const std::string& why) { return Error{"ranged read: " + why}; }

}  // namespace

Result<std::vector<FileRange>> ranges_from_request(std::string_view body) {
  if (body.size() > kMaxRangeRequestBytes) return refused("the request is too long");
  const Json list = Json::parse(body, nullptr, false);
  if (!list.is_array()) return refused("the request is not a list of ranges");
  if (list.size() > kMaxRangesPerRequest) return refused("too many ranges in one request");
  std::vector<FileRange> ranges;
  ranges.reserve(list.size());
  for (size_t index = 0; index < list.size(); ++index) {
    const Json& item = list[index];
    // A count is a whole number written as one: no sign, fraction or exponent. The refusal
    // names the item by its place: writing out an item nested a million deep would take a
    // stack frame per level.
    if (!item.is_array() || item.size() != 3 || !item[0].is_string() ||
        !item[1].is_number_unsigned() || !item[2].is_number_unsigned()) {
      return refused("item " + std::to_string(index) + " is not [path, offset, length]");
    }
    const std::string& text = item[0].get_ref<const std::string&>();
    if (text.find('\0') != std::string::npos) return refused("NUL in path");
    ranges.push_back(
        FileRange{text_to_path(text), item[1].get<std::uint64_t>(), item[2].get<std::uint64_t>()});
  }
  return ranges;
}

std::string range_reply(const std::vector<Result<std::string>>& results) {
  Json head = Json::array();
  size_t bytes = 0;
  for (const Result<std::string>& r : results) {
    if (r) {
      head.push_back(r->size());
      bytes += r->size();
    } else {
      head.push_back(r.error());
    }
  }
  std::string reply = head.dump(-1, ' ', false, Json::error_handler_t::replace);
  reply.reserve(reply.size() + 1 + bytes);
  reply += '\n';
  for (const Result<std::string>& r : results) {
    if (r) reply += *r;
  }
  return reply;
}

}  // namespace lumo::platform
