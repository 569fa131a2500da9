#pragma once
// The answer of every `native` method.
#include "shared/json.h"
#include "shared/result.h"

namespace lumo {

// A JSON value, or one error text that rejects the page's call with that text.
using NativeReply = Result<Json>;

// The reply of a method that only reports success.
inline NativeReply done_ok() { return Json(true); }

}  // namespace lumo
