#pragma once
// What the bridge serves: one request line in, one reply line out.
#include <string>
#include <string_view>

#include "shared/json.h"
#include "shared/result.h"

namespace lumo::bridge {

inline constexpr const char* NO_DESIGN_PROGRAM =
    "没有检测到正在运行的受支持设计软件（Photoshop、Illustrator、InDesign 或 CorelDRAW）。";

// Runs one method with its argument value.
Result<Json> serve(const std::string& m, const Json& a);

// Answers one request line with its reply line (without the "\n"). A line that
// is no request still gets a reply: an error, with the request's `id` when it
// has a usable one and 0 otherwise.
std::string answer_line(std::string_view line);

}  // namespace lumo::bridge
