#pragma once
// Edge docking: a main window left resting at the left, right or top edge of a
// screen snaps flush to it, stays on top, slides out of sight when the pointer
// leaves it and slides back when the pointer rests on the strip left showing.
#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/desktop.h"
#include "platform/shell.h"
#include "shared/flags.h"
#include "shared/json.h"

namespace lumo::dock {

using namespace std::chrono_literals;
using TimePoint = platform::Desktop::Clock::time_point;

inline constexpr auto kCyclePause = 60ms;
inline constexpr auto kRestBeforeSnap = 350ms;
inline constexpr auto kHideDelay = 450ms;
inline constexpr auto kHideDelayFocused = 1200ms;
inline constexpr auto kHoverBeforeReveal = 120ms;
inline constexpr int kSlideSteps = 9;
inline constexpr auto kSlideStepPause = 15ms;

enum class DockSide : std::uint8_t { Left = 0, Right = 1, Top = 2 };
enum class DockPhase { Free, Shown, Hidden };

// The side's text in the page's "dock" event: "l", "r" or "t".
const char* side_text(DockSide side);

struct FramePoint {
  double x = 0;
  double y = 0;
};

struct WorkArea {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const WorkArea&, const WorkArea&) = default;
};

// The docking loop's own state; only the docking thread touches it.
struct DockTracker {
  explicit DockTracker(TimePoint started) : last_move_at(started - 5s) {}

  DockPhase phase = DockPhase::Free;
  DockSide side = DockSide::Left;
  // The initial value makes the first reading count as a move.
  platform::Point last_outer_position{INT_MIN, INT_MIN};
  TimePoint last_move_at;
  std::optional<TimePoint> hover_since;
  std::optional<TimePoint> away_since;
  bool was_focused = false;
  WorkArea dock_area;
  FramePoint shown_position;
};

// Hands a "dock" change to the page: a side, or none when the window undocked.
using DockEventSink = std::function<void(std::optional<DockSide> side, bool hidden)>;

// Whether a wait of the cycle is running (the rest before a snap, the pointer away
// before hiding, the hover before revealing), so that the loop must look again after
// its pause; otherwise nothing changes until the desktop does.
bool waits_on_time(const DockTracker& tracker, TimePoint now);

// One look at the window, without the pause that precedes it.
void run_dock_cycle(DockTracker& tracker, platform::Desktop& desktop, const DockEventSink& emit);

// Moves the window's frame from `from` to `to` in eased steps; failed steps are ignored.
void slide_window(platform::DesktopWindow& window, platform::Desktop& desktop,
                  const platform::Borders& borders, FramePoint from, FramePoint to);

// A window coordinate as whole pixels: rounded half away from zero, saturated, NaN as 0.
int to_pixel(double value);

// Keeps the window on top while it is docked or the user asked for it.
template <class Window>
void apply_always_on_top(Window& window) {
  bool on = flags::DOCKED.load() || flags::ON_TOP.load();
  (void)window.set_always_on_top(on);
}

// The `lumo-native` payload announcing a dock change.
Json dock_event_payload(std::optional<DockSide> side, bool hidden);
void emit_dock_event(const platform::AppHandle& app, std::optional<DockSide> side, bool hidden);

// The docking thread: looks at the window "main" every 60 ms while one of its waits
// runs, else as soon as the desktop changes, until the process ends.
// The set-up step starts it on a detached thread of its own.
[[noreturn]] void run_dock_loop(platform::AppHandle app);
void dock_thread_main(platform::AppHandle app);

}  // namespace lumo::dock
