#pragma once
// The page's one command, `native`: accepting the call, reading `m` and `a`, and
// dispatching on the method name.
#include <functional>
#include <string>

#include "platform/shell.h"
#include "shared/json.h"
#include "shared/result.h"

namespace lumo {

// A JSON value, or one error text that rejects the page's call with that text.
using NativeReply = Result<Json>;

// The shell's invoke handler: accepts the command "native" and returns at once.
bool handle_invoke(platform::AppHandle app, platform::Invoke invoke);

// Runs one call and hands its reply to `done`, on whichever thread finishes the work.
void native(platform::AppHandle app, std::string m, Json a, std::function<void(NativeReply)> done);

}  // namespace lumo
