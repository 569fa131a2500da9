#include "dock/dock.h"

#include <algorithm>
#include <cmath>

namespace lumo::dock {
namespace {

using platform::Borders;
using platform::Desktop;
using platform::DesktopWindow;
using platform::Point;
using platform::Rect;

constexpr double kSnapDistance = 8;  // × scale
constexpr double kStrip = 6;         // × scale
constexpr double kStripTolerance = 2;
constexpr double kNearTolerance = 12;
constexpr double kProbe = 20;  // not scaled: a neighbouring monitor this close blocks the edge
constexpr int kBorderCap = 40;

bool or_default(Result<bool> answer, bool fallback) { return answer ? *answer : fallback; }

struct Frame {
  double x, y, width, height;
};

// Truncated toward zero, as the monitor lookup takes whole pixels.
Point probe_point(double x, double y) {
  auto whole = [](double v) { return to_pixel(std::trunc(v)); };
  return {whole(x), whole(y)};
}

Point outer_of(FramePoint frame, const Borders& b) {
  return {to_pixel(frame.x - b.left), to_pixel(frame.y - b.top)};
}

class Cycle {
 public:
  Cycle(DockTracker& t, Desktop& d, DesktopWindow& w, const DockEventSink& emit)
      : t_(t), d_(d), w_(w), emit_(emit) {}

  void run() {
    bool active = flags::DOCK_ENABLED.load() && !or_default(w_.is_minimized(), false) &&
                  !or_default(w_.is_maximized(), false) && !or_default(w_.is_fullscreen(), false) &&
                  or_default(w_.is_visible(), true);
    auto scale = w_.scale_factor();
    s_ = scale && *scale > 0 ? *scale : 1.0;
    auto position = w_.outer_position();
    auto size = w_.outer_size();
    auto cursor = d_.cursor_position();
    if (!position || !size || !cursor) return;
    cx_ = cursor->x;
    cy_ = cursor->y;
    if (auto borders = w_.invisible_borders()) {
      b_ = {std::clamp(borders->left, 0, kBorderCap), std::clamp(borders->top, 0, kBorderCap),
            std::clamp(borders->right, 0, kBorderCap), std::clamp(borders->bottom, 0, kBorderCap)};
    }
    f_ = {double(position->x) + b_.left, double(position->y) + b_.top,
          double(size->width) - b_.left - b_.right, double(size->height) - b_.top - b_.bottom};

    if (!active) {
      if (t_.phase == DockPhase::Hidden && !flags::DOCK_ENABLED.load()) {
        slide_window(w_, d_, b_, {f_.x, f_.y}, t_.shown_position);
      }
      if (t_.phase != DockPhase::Free) {
        undock();
        // A window that comes back later starts its waits afresh.
        t_.hover_since.reset();
        t_.away_since.reset();
      }
      return;
    }
    if (position->x != t_.last_outer_position.x || position->y != t_.last_outer_position.y) {
      t_.last_move_at = d_.now();
      t_.last_outer_position = *position;
    }
    if (t_.phase == DockPhase::Hidden) {
      hidden_cycle();
    } else {
      docking_cycle();
    }
  }

 private:
  void set_docked(bool docked) {
    if (flags::DOCKED.exchange(docked) != docked) apply_always_on_top(w_);
  }

  void slide_to(FramePoint target) {
    slide_window(w_, d_, b_, {f_.x, f_.y}, target);
    t_.last_outer_position = outer_of(target, b_);
  }

  std::optional<WorkArea> work_area() {
    auto monitor = w_.current_work_area();
    if (!monitor || !*monitor) return std::nullopt;
    const Rect& r = **monitor;
    return WorkArea{double(r.x), double(r.y), double(r.width), double(r.height)};
  }

  // Where the window rests docked at its side of `m`, the other coordinate taken from `at`.
  FramePoint docked_position(DockSide side, const WorkArea& m, FramePoint at) const {
    return side == DockSide::Left    ? FramePoint{m.x, at.y}
           : side == DockSide::Right ? FramePoint{m.x + m.width - f_.width, at.y}
                                     : FramePoint{at.x, m.y};
  }

  // Where the window rests slid away at its side of `m`, its strip left on screen.
  FramePoint hidden_position(DockSide side, const WorkArea& m, FramePoint at) const {
    double strip = kStrip * s_;
    return side == DockSide::Left    ? FramePoint{m.x - f_.width + strip, at.y}
           : side == DockSide::Right ? FramePoint{m.x + m.width - strip, at.y}
                                     : FramePoint{at.x, m.y - f_.height + strip};
  }

  // `at` moved along the docked edge until the window lies within `m` that way, as far as
  // it fits.
  FramePoint along_edge_within(const WorkArea& m, FramePoint at) const {
    if (t_.side == DockSide::Top) {
      at.x = std::max(m.x, std::min(at.x, m.x + m.width - f_.width));
    } else {
      at.y = std::max(m.y, std::min(at.y, m.y + m.height - f_.height));
    }
    return at;
  }

  // Whether the frame lies at `p`, to within a pixel.
  bool frame_is_at(FramePoint p) const {
    return std::abs(p.x - f_.x) < 1 && std::abs(p.y - f_.y) < 1;
  }

  // Whether the window still rests where it docked on the work area it docked on.
  bool still_docked_on_old_area() const {
    FramePoint docked = docked_position(t_.side, t_.dock_area, {f_.x, f_.y});
    return frame_is_at(docked);
  }

  // The screen or its monitors changed under a docked window: it docks at the same edge of
  // the work area it is on now, kept within it along that edge.
  void follow_work_area(const WorkArea& m, bool hidden) {
    FramePoint at = along_edge_within(m, hidden ? t_.shown_position : FramePoint{f_.x, f_.y});
    FramePoint target = hidden ? hidden_position(t_.side, m, at) : docked_position(t_.side, m, at);
    if (!frame_is_at(target)) slide_to(target);
    if (hidden) t_.shown_position = docked_position(t_.side, m, at);
    t_.dock_area = m;
  }

  bool can_dock_at(DockSide side, const WorkArea& m) {
    double reach = kSnapDistance * s_;
    double middle_y = f_.y + f_.height * 0.5;
    switch (side) {
      case DockSide::Left:
        return f_.x <= m.x + reach && !d_.monitor_contains(probe_point(m.x - kProbe, middle_y));
      case DockSide::Right:
        return f_.x + f_.width >= m.x + m.width - reach &&
               !d_.monitor_contains(probe_point(m.x + m.width + kProbe, middle_y));
      case DockSide::Top:
        return f_.y <= m.y + reach &&
               !d_.monitor_contains(probe_point(f_.x + f_.width * 0.5, m.y - kProbe));
    }
    return false;
  }

  // A window docked in a corner keeps the side it docked at.
  std::optional<DockSide> candidate_side(const WorkArea& m) {
    if (t_.phase == DockPhase::Shown && can_dock_at(t_.side, m)) return t_.side;
    for (DockSide side : {DockSide::Left, DockSide::Right, DockSide::Top}) {
      if (can_dock_at(side, m)) return side;
    }
    return std::nullopt;
  }

  void undock() {
    set_docked(false);
    emit_(std::nullopt, false);
    t_.phase = DockPhase::Free;
  }

  void docking_cycle() {
    if (d_.now() - t_.last_move_at < kRestBeforeSnap) {
      t_.away_since.reset();
      return;
    }
    std::optional<WorkArea> area = work_area();
    if (t_.phase == DockPhase::Shown && area && *area != t_.dock_area &&
        still_docked_on_old_area()) {
      follow_work_area(*area, false);
      return;
    }
    auto candidate = area ? candidate_side(*area) : std::nullopt;
    if (!candidate) {
      if (t_.phase == DockPhase::Shown) undock();
      return;
    }
    const WorkArea& m = *area;
    if (t_.phase != DockPhase::Shown || *candidate != t_.side) {
      FramePoint target = docked_position(*candidate, m, {f_.x, f_.y});
      if (!frame_is_at(target)) slide_to(target);
      set_docked(true);
      emit_(*candidate, false);
      t_.side = *candidate;
    }

    double near = kNearTolerance * s_;
    bool cursor_near = f_.x - near <= cx_ && cx_ <= f_.x + f_.width + near && f_.y - near <= cy_ &&
                       cy_ <= f_.y + f_.height + near;
    t_.dock_area = m;
    if (cursor_near || flags::DIALOG_OPEN.load()) {
      t_.away_since.reset();
      t_.phase = DockPhase::Shown;
      return;
    }
    if (!t_.away_since) t_.away_since = d_.now();
    auto delay = or_default(w_.is_focused(), false) ? kHideDelayFocused : kHideDelay;
    if (d_.now() - *t_.away_since < delay) {
      t_.phase = DockPhase::Shown;
      return;
    }

    slide_to(hidden_position(t_.side, m, {f_.x, f_.y}));
    t_.was_focused = or_default(w_.is_focused(), false);
    set_docked(true);
    emit_(t_.side, true);
    t_.away_since.reset();
    t_.shown_position = {f_.x, f_.y};
    t_.phase = DockPhase::Hidden;
  }

  void hidden_cycle() {
    // Slid away, the window cannot be dragged: a new work area means the monitors changed.
    if (auto area = work_area(); area && *area != t_.dock_area) {
      follow_work_area(*area, true);
      return;
    }
    double tolerance = kStripTolerance * s_;
    bool within_height = f_.y <= cy_ && cy_ <= f_.y + f_.height;
    bool within_width = f_.x <= cx_ && cx_ <= f_.x + f_.width;
    bool on_strip = t_.side == DockSide::Left ? cx_ <= f_.x + f_.width + tolerance && within_height
                    : t_.side == DockSide::Right
                        ? cx_ >= f_.x - tolerance && within_height
                        : cy_ <= f_.y + f_.height + tolerance && within_width;
    bool focused = or_default(w_.is_focused(), false);
    bool focus_gained = focused && !t_.was_focused;
    t_.was_focused = focused;
    if (!on_strip && !focus_gained) {
      t_.hover_since.reset();
      return;
    }
    if (!t_.hover_since) t_.hover_since = d_.now();
    if (!focus_gained && d_.now() - *t_.hover_since < kHoverBeforeReveal) return;

    slide_to(docked_position(t_.side, t_.dock_area, t_.shown_position));
    set_docked(true);
    emit_(t_.side, false);
    t_.hover_since.reset();
    t_.away_since.reset();
    t_.phase = DockPhase::Shown;
  }

  DockTracker& t_;
  Desktop& d_;
  DesktopWindow& w_;
  const DockEventSink& emit_;
  double s_ = 1.0;
  Borders b_;
  Frame f_{};
  double cx_ = 0, cy_ = 0;
};

}  // namespace

const char* side_text(DockSide side) {
  switch (side) {
    case DockSide::Left:
      return "l";
    case DockSide::Right:
      return "r";
    case DockSide::Top:
      return "t";
  }
  return "l";
}

int to_pixel(double value) {
  if (std::isnan(value)) return 0;
  double rounded = std::round(value);
  if (rounded <= double(INT_MIN)) return INT_MIN;
  if (rounded >= double(INT_MAX)) return INT_MAX;
  return int(rounded);
}

void slide_window(DesktopWindow& window, Desktop& desktop, const Borders& borders, FramePoint from,
                  FramePoint to) {
  double sx = from.x - borders.left, sy = from.y - borders.top;
  double ex = to.x - borders.left, ey = to.y - borders.top;
  for (int i = 1; i <= kSlideSteps; ++i) {
    double e = 1 - std::pow(1 - double(i) / kSlideSteps, 3);
    (void)window.set_position({to_pixel(sx + (ex - sx) * e), to_pixel(sy + (ey - sy) * e)});
    if (i < kSlideSteps) desktop.sleep_for(kSlideStepPause);
  }
}

bool waits_on_time(const DockTracker& tracker, TimePoint now) {
  switch (tracker.phase) {
    case DockPhase::Shown:
      if (tracker.away_since) return true;
      break;
    case DockPhase::Hidden:
      if (tracker.hover_since) return true;
      break;
    case DockPhase::Free:
      break;
  }
  return now - tracker.last_move_at < kRestBeforeSnap;
}

void run_dock_cycle(DockTracker& tracker, Desktop& desktop, const DockEventSink& emit) {
  auto window = desktop.main_window();
  if (!window) return;
  Cycle(tracker, desktop, *window, emit).run();
}

Json dock_event_payload(std::optional<DockSide> side, bool hidden) {
  return {{"event", "dock"},
          {"data", {{"hidden", hidden}, {"side", side ? Json(side_text(*side)) : Json(nullptr)}}}};
}

}  // namespace lumo::dock
