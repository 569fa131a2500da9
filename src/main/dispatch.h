#pragma once
// The page's one command, `native`: accepting the call, reading `m` and `a`, and
// dispatching on the method name.
#include <functional>
#include <string>

#include "main/native_reply.h"
#include "platform/shell.h"
#include "shared/json.h"

namespace lumo {

// The shell's invoke handler: accepts the command "native" and returns at once.
bool handle_invoke(platform::AppHandle app, platform::Invoke invoke);

// Runs one call and hands its reply to `done`, on whichever thread finishes the work.
// Blocking work and dialogs never occupy the calling thread.
void native(platform::AppHandle app, std::string m, Json a, std::function<void(NativeReply)> done);

}  // namespace lumo
