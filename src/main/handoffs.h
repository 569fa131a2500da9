#pragma once
// Work that other parts of the program do for `native`. The program fills these in
// while it builds the application, before the page can call; a method whose piece is
// missing answers that the operation is not supported.
#include <functional>
#include <string>

#include "main/native_reply.h"
#include "platform/shell.h"
#include "shared/json.h"
#include "shared/result.h"

namespace lumo {

struct NativeHandoffs {
  // Every method name the command service does not serve itself, with `a` unchanged.
  // Blocks; runs on the blocking pool.
  std::function<NativeReply(const std::string& m, const Json& a)> call_bridge;
  // Replaces the global hotkey ("" removes it). Main thread only.
  std::function<Status(platform::AppHandle app, const std::string& accel)> set_global_shortcut;
  // Keeps the window on top exactly while it is docked or ON_TOP is set. Main thread only.
  std::function<void(platform::Window& window)> apply_always_on_top;
  // The online actions "update" and "comlist", read from `a`. Blocks.
  std::function<NativeReply(const Json& a)> run_online_action;
  // Downloads, checks and installs the pending update. Blocks.
  std::function<NativeReply()> install_update;
  // Watches a file for changes, each announced to the page (see App::watch_file): whether
  // changes are reported.
  std::function<NativeReply(platform::AppHandle app, const std::string& path)> watch_file;
};

void set_native_handoffs(NativeHandoffs handoffs);

}  // namespace lumo
