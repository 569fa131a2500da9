#pragma once
// How `native` methods read their argument value `a`: no method fails because an
// argument is missing or of the wrong type; each rule gives a default instead.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/json.h"
#include "shared/result.h"

namespace lumo {

// The text of a string value; nothing for any other value.
std::optional<std::string> string_of_value(const Json& value);

// The member `key` of `a` when `a` is an object holding it as a string; else "".
std::string arg_str(const Json& a, const char* key);

// A path that the page gives as text: the bytes that path_to_text wrote it from. A text
// holding NUL names no path (the system would stop reading it there): "Invalid argument".
Result<std::string> path_of_text(std::string_view text);

// The member `key` (as arg_str gives it) as a file path.
Result<std::string> arg_path(const Json& a, const char* key);

// `on` is off only when it is the literal false (`dock`, `closeToBg`).
bool on_unless_false(const Json& a);

// `on` is on only when it is the literal true (`onTop`).
bool off_unless_true(const Json& a);

// The string elements of the array `types`, in order; [] when it is no array.
std::vector<std::string> type_list(const Json& a);

// The member `key` when it is a non-negative whole number written as an integer;
// 0 for anything else (missing, negative, 1.0, 1e3, "12").
std::uint64_t arg_count(const Json& a, const char* key);

}  // namespace lumo
