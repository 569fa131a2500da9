#pragma once
// What the docking loop asks of the desktop: the main window's geometry and state,
// the monitors, the pointer and a clock. Calls may block while the main thread
// answers them; a failed query comes back as an error.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/shell.h"
#include "shared/change_signal.h"
#include "shared/result.h"

namespace lumo::platform {

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The parts of the window rectangle that draw nothing (client-side shadows).
struct Borders {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// All geometry is in physical pixels in root-window coordinates.
class DesktopWindow {
 public:
  virtual ~DesktopWindow() = default;

  virtual Result<bool> is_minimized() = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Result<bool> is_fullscreen() = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_focused() = 0;
  virtual Result<double> scale_factor() = 0;
  virtual Result<Point> outer_position() = 0;
  virtual Result<Size> outer_size() = 0;
  virtual Result<Borders> invisible_borders() = 0;
  // The work area of the monitor the window is on, or nothing when it is on none.
  virtual Result<std::optional<Rect>> current_work_area() = 0;
  virtual Status set_position(Point outer) = 0;
  virtual Status set_always_on_top(bool on) = 0;
};

class Desktop {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~Desktop() = default;

  // The window "main", or null while it does not exist.
  virtual std::shared_ptr<DesktopWindow> main_window() = 0;
  virtual Result<Point> cursor_position() = 0;
  // Whether any monitor's full rectangle (not its work area) contains the point.
  virtual bool monitor_contains(Point point) = 0;
  virtual Clock::time_point now() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
  // Waits until something the docking loop looks at may have changed since the last
  // wait: the pointer moved, the window moved, resized, showed, hid or changed its
  // state or focus, or a command notified DESKTOP_CHANGED.
  virtual void wait_for_change() = 0;
};

// Notified by whatever changes what the docking loop looks at; the loop waits on it.
inline ChangeSignal DESKTOP_CHANGED;

// The desktop of the running application (the X11 backend). Any thread but the
// main one: each query waits for the main thread to answer it.
std::unique_ptr<Desktop> open_desktop(AppHandle app);

}  // namespace lumo::platform
