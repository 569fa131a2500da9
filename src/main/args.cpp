#include "main/args.h"

#include <cerrno>

#include "shared/os_error.h"
#include "shared/utf8.h"

namespace lumo {
namespace {

const Json* member(const Json& a, const char* key) {
  if (!a.is_object()) return nullptr;
  auto it = a.find(key);
  return it == a.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> string_of_value(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

std::string arg_str(const Json& a, const char* key) {
  const Json* value = member(a, key);
  return value ? string_of_value(*value).value_or("") : "";
}

Result<std::string> path_of_text(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return Error{os_error_text(EINVAL)};
  return text_to_path(text);
}

Result<std::string> arg_path(const Json& a, const char* key) {
  return path_of_text(arg_str(a, key));
}

bool on_unless_false(const Json& a) {
  const Json* on = member(a, "on");
  return !(on && on->is_boolean() && !on->get<bool>());
}

bool off_unless_true(const Json& a) {
  const Json* on = member(a, "on");
  return on && on->is_boolean() && on->get<bool>();
}

std::vector<std::string> type_list(const Json& a) {
  std::vector<std::string> types;
  const Json* list = member(a, "types");
  if (!list || !list->is_array()) return types;
  for (const Json& element : *list) {
    if (auto text = string_of_value(element)) types.push_back(std::move(*text));
  }
  return types;
}

std::uint64_t arg_count(const Json& a, const char* key) {
  const Json* value = member(a, key);
  if (!value) return 0;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() > 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return 0;  // floats (1.0, 1e3), negatives, strings and the rest
}

}  // namespace lumo
