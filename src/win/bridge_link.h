#pragma once
// The link to the bridge process `LuMoBridge`, which lies beside the program:
// one JSON line per request on its standard input, one reply line per request
// and event lines on its standard output, forwarded to the page as `lumo-native`.
#include <chrono>
#include <string>

#include "main/dispatch.h"
#include "platform/shell.h"
#include "shared/json.h"
#include "shared/result.h"

namespace lumo::win {

inline constexpr const char* NATIVE_EVENT = "lumo-native";
inline constexpr const char* BRIDGE_FILE_NAME = "LuMoBridge";

// Puts an empty map of pending requests in its slot (the set-up step does this
// once before anything calls the bridge).
void init_pending_requests();

// Starts the bridge with piped standard input and output, and its reader thread.
// Only one start runs at a time; a start that finds a running bridge in the slot
// leaves it there and starts nothing.
Status start_bridge_process();

// Sends one request and blocks until its reply, the end of the bridge's output,
// or the time-out. Runs on a thread of the blocking pool.
NativeReply call_bridge(const std::string& m, const Json& a);

// Emits `payload` unchanged as the event `lumo-native` to every page.
void emit_native_event(const platform::AppHandle& app, const Json& payload);

// How long a call waits for its reply: longer for the design-program scripts.
std::chrono::milliseconds bridge_timeout(const std::string& m);

// Where the bridge lies and how long calls wait. The program keeps the
// defaults; tests point the link at bridges of their own with short waits.
struct BridgeSettings {
  std::string executable;  // empty: LuMoBridge beside the program's own executable
  std::chrono::milliseconds script_timeout{std::chrono::seconds(90)};
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
};
void configure_bridge(BridgeSettings settings);

}  // namespace lumo::win
