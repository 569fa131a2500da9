// The docking thread of the running program: the cycle against the real desktop,
// its events sent to the page as `lumo-native`.
#include "dock/dock.h"
#include "win/bridge_link.h"

namespace lumo::dock {

void emit_dock_event(const platform::AppHandle& app, std::optional<DockSide> side, bool hidden) {
  win::emit_native_event(app, dock_event_payload(side, hidden));
}

void run_dock_loop(platform::AppHandle app) {
  auto desktop = platform::open_desktop(app);
  DockTracker tracker(desktop->now());
  DockEventSink emit = [&app](std::optional<DockSide> side, bool hidden) {
    emit_dock_event(app, side, hidden);
  };
  for (;;) {
    desktop->sleep_for(kCyclePause);
    run_dock_cycle(tracker, *desktop, emit);
    if (!waits_on_time(tracker, desktop->now())) desktop->wait_for_change();
  }
}

void dock_thread_main(platform::AppHandle app) { run_dock_loop(std::move(app)); }

}  // namespace lumo::dock
