#include "dock/dock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace lumo::dock {
namespace {

using platform::Point;
using platform::Rect;

struct Monitor {
  Rect geometry;
  Rect work_area;
};

bool contains(const Rect& r, double x, double y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

// One window on a desktop of monitors, with a pointer and a clock that only moves
// when the code under test sleeps.
class FakeDesktop : public platform::Desktop, public platform::DesktopWindow {
 public:
  std::vector<Monitor> monitors{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}};
  Point position{400, 300};
  platform::Size size{800, 600};
  platform::Borders borders;
  double scale = 1.0;
  bool minimized = false, maximized = false, fullscreen = false, visible = true;
  bool focused = false;
  bool on_top = false;
  bool queries_fail = false;  // state, focus, scale and border queries
  bool cursor_fails = false;
  bool exists = true;
  Point cursor{960, 540};
  std::vector<Point> moves;
  Clock::time_point clock{std::chrono::hours(1)};

  // Desktop
  std::shared_ptr<platform::DesktopWindow> main_window() override {
    if (!exists) return nullptr;
    return std::shared_ptr<platform::DesktopWindow>(std::shared_ptr<void>(), this);
  }
  Result<Point> cursor_position() override {
    if (cursor_fails) return Error{"no pointer"};
    return cursor;
  }
  bool monitor_contains(Point p) override {
    for (const auto& m : monitors) {
      if (contains(m.geometry, p.x, p.y)) return true;
    }
    return false;
  }
  Clock::time_point now() override { return clock; }
  void sleep_for(std::chrono::milliseconds d) override { clock += d; }
  void wait_for_change() override {}

  // DesktopWindow
  Result<bool> is_minimized() override { return answer(minimized); }
  Result<bool> is_maximized() override { return answer(maximized); }
  Result<bool> is_fullscreen() override { return answer(fullscreen); }
  Result<bool> is_visible() override { return answer(visible); }
  Result<bool> is_focused() override { return answer(focused); }
  Result<double> scale_factor() override {
    if (queries_fail) return Error{"no scale"};
    return scale;
  }
  Result<Point> outer_position() override { return position; }
  Result<platform::Size> outer_size() override { return size; }
  Result<platform::Borders> invisible_borders() override {
    if (queries_fail) return Error{"no borders"};
    return borders;
  }
  // As GDK answers: the monitor with the largest share of the window, else the one nearest
  // the window's middle (a window slid away keeps only its strip on a monitor).
  Result<std::optional<Rect>> current_work_area() override {
    const Monitor* best = nullptr;
    double best_area = 0, best_distance = 0;
    double left = position.x, top = position.y;
    double right = left + size.width, bottom = top + size.height;
    double mx = (left + right) / 2, my = (top + bottom) / 2;
    for (const auto& m : monitors) {
      const Rect& g = m.geometry;
      double w = std::min<double>(right, g.x + g.width) - std::max<double>(left, g.x);
      double h = std::min<double>(bottom, g.y + g.height) - std::max<double>(top, g.y);
      double dx = std::max({g.x - mx, 0.0, mx - (g.x + g.width)});
      double dy = std::max({g.y - my, 0.0, my - (g.y + g.height)});
      double area = w > 0 && h > 0 ? w * h : 0, distance = dx * dx + dy * dy;
      if (!best || area > best_area || (area == 0 && best_area == 0 && distance < best_distance)) {
        best = &m;
        best_area = area;
        best_distance = distance;
      }
    }
    if (!best) return std::optional<Rect>();
    return std::optional(best->work_area);
  }
  Status set_position(Point outer) override {
    position = outer;
    moves.push_back(outer);
    return {};
  }
  Status set_always_on_top(bool on) override {
    on_top = on;
    return {};
  }

 private:
  Result<bool> answer(bool value) {
    if (queries_fail) return Error{"query failed"};
    return value;
  }
};

struct Event {
  std::optional<DockSide> side;
  bool hidden;
  friend bool operator==(const Event&, const Event&) = default;
};

void PrintTo(const Event& e, std::ostream* os) {
  *os << '(' << (e.side ? side_text(*e.side) : "null") << ", " << e.hidden << ')';
}

const Event kLeft{DockSide::Left, false}, kLeftHidden{DockSide::Left, true};
const Event kRight{DockSide::Right, false}, kTop{DockSide::Top, false};
const Event kUndock{std::nullopt, false};
// How long a slide keeps the docking thread busy.
constexpr long long kSlideMs = (kSlideSteps - 1) * kSlideStepPause.count();

class Docking : public ::testing::Test {
 protected:
  Docking() : tracker(desk.clock) {}

  void SetUp() override { reset_flags(); }
  void TearDown() override { reset_flags(); }
  static void reset_flags() {
    flags::DOCK_ENABLED = true;
    flags::DIALOG_OPEN = false;
    flags::ON_TOP = false;
    flags::DOCKED = false;
  }

  void cycle() {
    desk.sleep_for(kCyclePause);
    run_dock_cycle(tracker, desk, [this](std::optional<DockSide> side, bool hidden) {
      events.push_back({side, hidden});
    });
  }
  void cycles(int n) {
    for (int i = 0; i < n; ++i) cycle();
  }
  // Runs cycles until an event arrives; the time from the start, or -1 after 5 s.
  long long ms_until_event() {
    auto start = desk.clock;
    size_t seen = events.size();
    while (desk.clock - start < 5s) {
      cycle();
      if (events.size() > seen) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(desk.clock - start).count();
      }
    }
    return -1;
  }
  // Puts the frame (not the outer rectangle) at a point and lets it rest.
  void place_frame(int fx, int fy) {
    desk.position = {fx - desk.borders.left, fy - desk.borders.top};
  }
  int frame_x() const { return desk.position.x + desk.borders.left; }
  int frame_y() const { return desk.position.y + desk.borders.top; }
  int frame_w() const { return int(desk.size.width) - desk.borders.left - desk.borders.right; }
  int frame_h() const { return int(desk.size.height) - desk.borders.top - desk.borders.bottom; }
  // Keeps the pointer on the window so that it does not slide away.
  void pointer_on_window() { desk.cursor = {frame_x() + 10, frame_y() + 10}; }
  void pointer_away() { desk.cursor = {1500, 900}; }

  // Docks the window at the left edge, pointer on it.
  void dock_left() {
    place_frame(3, 200);
    pointer_on_window();
    cycles(8);
    ASSERT_EQ(events, std::vector<Event>{kLeft});
    events.clear();
  }
  // Docks at the left edge and lets it slide away.
  void hide_left() {
    dock_left();
    pointer_away();
    ASSERT_GE(ms_until_event(), 0);
    ASSERT_EQ(events, std::vector<Event>{kLeftHidden});
    events.clear();
  }

  FakeDesktop desk;
  DockTracker tracker;
  std::vector<Event> events;
};

TEST_F(Docking, SnapsFlushOnlyAfterResting350ms) {
  struct Case {
    int frame_x;
    bool docks;
  } cases[] = {{8, true}, {0, true}, {-300, true}, {9, false}, {200, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame_x);
    desk = FakeDesktop();
    desk.borders = {12, 6, 12, 18};
    tracker = DockTracker(desk.clock);
    events.clear();
    flags::DOCKED = false;

    // Dragged for a second: one pixel per cycle keeps it moving.
    for (int i = 0; i < 16; ++i) {
      place_frame(c.frame_x + 16 - i, 300);
      pointer_on_window();
      cycle();
    }
    place_frame(c.frame_x, 300);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(desk.moves.empty());

    cycles(5);  // 300 ms of rest
    EXPECT_TRUE(events.empty());
    cycles(2);
    if (c.docks) {
      EXPECT_EQ(events, std::vector<Event>{kLeft});
      EXPECT_EQ(frame_x(), 0);
      EXPECT_EQ(desk.position.x, -12);  // the invisible border hangs off screen
      EXPECT_EQ(frame_y(), 300);
      EXPECT_TRUE(flags::DOCKED);
      EXPECT_TRUE(desk.on_top);
    } else {
      EXPECT_TRUE(events.empty());
      EXPECT_FALSE(flags::DOCKED);
      EXPECT_FALSE(desk.on_top);
    }
  }
}

TEST_F(Docking, ChoosesLeftThenRightThenTopAndNeverTheBottom) {
  const int right = 1920 - 800;
  struct Case {
    int fx, fy;
    std::optional<DockSide> side;
  } cases[] = {
      {2, 2, DockSide::Left},             // top-left corner
      {right - 2, 4, DockSide::Right},    // top-right corner
      {500, 5, DockSide::Top},            //
      {500, -80, DockSide::Top},          // partly above the screen
      {500, 1040 - 600, std::nullopt},    // resting on the bottom of the work area
      {500, 1080 - 600, std::nullopt},    // on the bottom of the screen
      {right + 8, 300, DockSide::Right},  // partly beyond the right edge
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fx << "," << c.fy);
    desk = FakeDesktop();
    tracker = DockTracker(desk.clock);
    events.clear();
    flags::DOCKED = false;
    place_frame(c.fx, c.fy);
    pointer_on_window();
    cycles(8);
    if (!c.side) {
      EXPECT_TRUE(events.empty());
      continue;
    }
    ASSERT_EQ(events, (std::vector<Event>{Event{c.side, false}}));
    switch (*c.side) {
      case DockSide::Left:
        EXPECT_EQ(desk.position.x, 0);
        EXPECT_EQ(desk.position.y, c.fy);
        break;
      case DockSide::Right:
        EXPECT_EQ(desk.position.x, right);
        EXPECT_EQ(desk.position.y, c.fy);
        break;
      case DockSide::Top:
        EXPECT_EQ(desk.position.x, c.fx);
        EXPECT_EQ(desk.position.y, 0);
        break;
    }
  }
}

TEST_F(Docking, NoEdgeTowardANeighbourMonitorOrAlongAPanel) {
  const Monitor left_screen{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}};
  struct Case {
    const char* what;
    std::vector<Monitor> monitors;
    int fx, fy;
    std::optional<DockSide> side;
  } cases[] = {
      {"edge shared with the right monitor",
       {left_screen, {{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}}},
       1920 - 800,
       200,
       std::nullopt},
      {"edge shared with the left monitor",
       {left_screen, {{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}}},
       1920,
       200,
       std::nullopt},
      {"outer edge of the right monitor",
       {left_screen, {{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}}},
       1920 + 1280 - 800,
       200,
       DockSide::Right},
      {"right neighbour ends above the middle of the frame",
       {left_screen, {{1920, 0, 1280, 400}, {1920, 0, 1280, 400}}},
       1920 - 800,
       300,
       DockSide::Right},
      {"monitor above",
       {left_screen, {{0, -1080, 1920, 1080}, {0, -1080, 1920, 1080}}},
       500,
       0,
       std::nullopt},
      {"left panel 48 px wide", {{{0, 0, 1920, 1080}, {48, 0, 1872, 1080}}}, 50, 200, std::nullopt},
      {"left panel 16 px wide, probe falls off the monitor",
       {{{0, 0, 1920, 1080}, {16, 0, 1904, 1080}}},
       18,
       200,
       DockSide::Left},
      {"top panel 27 px high, window in a top corner docks left",
       {{{0, 0, 1920, 1080}, {0, 27, 1920, 1053}}},
       0,
       28,
       DockSide::Left},
      {"top panel 27 px high", {{{0, 0, 1920, 1080}, {0, 27, 1920, 1053}}}, 500, 28, std::nullopt},
      {"no monitor at all", {}, 0, 200, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    desk = FakeDesktop();
    desk.monitors = c.monitors;
    tracker = DockTracker(desk.clock);
    events.clear();
    place_frame(c.fx, c.fy);
    pointer_on_window();
    cycles(8);
    if (c.side) {
      EXPECT_EQ(events, (std::vector<Event>{Event{c.side, false}}));
    } else {
      EXPECT_TRUE(events.empty());
    }
  }
}

TEST_F(Docking, DistancesScaleButTheProbeDoesNot) {
  desk.scale = 1.5;
  // Snap distance 12 px.
  place_frame(13, 200);
  pointer_on_window();
  cycles(8);
  EXPECT_TRUE(events.empty());
  place_frame(12, 200);
  pointer_on_window();
  cycles(8);
  ASSERT_EQ(events, std::vector<Event>{kLeft});
  events.clear();

  // Near tolerance 18 px: the pointer 18 px right of the frame keeps it shown.
  desk.cursor = {frame_w() + 18, 300};
  cycles(30);
  EXPECT_TRUE(events.empty());
  desk.cursor = {frame_w() + 19, 300};
  ASSERT_GE(ms_until_event(), 450);
  ASSERT_EQ(events, std::vector<Event>{kLeftHidden});
  events.clear();
  // Strip of 9 px.
  EXPECT_EQ(frame_x() + frame_w(), 9);

  // Strip tolerance 3 px.
  desk.cursor = {9 + 4, 300};
  cycles(10);
  EXPECT_TRUE(events.empty());
  desk.cursor = {9 + 3, 300};
  EXPECT_GE(ms_until_event(), 120);
  EXPECT_EQ(events, std::vector<Event>{kLeft});

  // The 20 px probe: a neighbour 19 px to the right is still seen at scale 1.5.
  desk = FakeDesktop();
  desk.scale = 1.5;
  desk.monitors.push_back({{1920 + 19, 0, 1000, 1080}, {1920 + 19, 0, 1000, 1080}});
  tracker = DockTracker(desk.clock);
  events.clear();
  place_frame(1920 - 800, 200);
  pointer_on_window();
  cycles(8);
  EXPECT_TRUE(events.empty());
}

TEST_F(Docking, HidesAfter450msOr1200msWhenFocusedAndNeverDuringADialog) {
  struct Case {
    bool focused;
    bool dialog;
    long long min_ms;  // -1: never
  } cases[] = {{false, false, 450}, {true, false, 1200}, {false, true, -1}, {true, true, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "focused " << c.focused << " dialog " << c.dialog);
    desk = FakeDesktop();
    tracker = DockTracker(desk.clock);
    events.clear();
    flags::DOCKED = false;
    dock_left();
    desk.focused = c.focused;
    flags::DIALOG_OPEN = c.dialog;
    pointer_away();
    long long ms = ms_until_event();
    if (c.min_ms < 0) {
      EXPECT_EQ(ms, -1);
      EXPECT_EQ(frame_x(), 0);
      continue;
    }
    EXPECT_GE(ms, c.min_ms);
    EXPECT_LE(ms, c.min_ms + 2 * kCyclePause.count() + kSlideMs);
    EXPECT_EQ(events, std::vector<Event>{kLeftHidden});
    EXPECT_EQ(frame_x() + frame_w(), 6);
    EXPECT_EQ(frame_y(), 200);
    EXPECT_TRUE(desk.on_top);
  }
}

TEST_F(Docking, ThePointerComingNearRestartsTheWait) {
  dock_left();
  pointer_away();
  cycles(6);                            // 360 ms away
  desk.cursor = {frame_w() + 12, 250};  // within 12 px of the frame
  cycle();
  pointer_away();
  cycles(6);
  EXPECT_TRUE(events.empty());
  long long ms = ms_until_event();
  EXPECT_GE(ms, 450 - 360);
  EXPECT_EQ(events, std::vector<Event>{kLeftHidden});
}

TEST_F(Docking, RevealsAfterHovering120msOrAtOnceOnFocus) {
  hide_left();
  const int strip_right = frame_x() + frame_w();

  // A pointer that leaves the strip before 120 ms starts over.
  desk.cursor = {strip_right, 300};
  cycle();
  desk.cursor = {strip_right + 5, 300};
  cycle();
  desk.cursor = {strip_right + 2, 300};
  long long ms = ms_until_event();
  EXPECT_GE(ms, 120);
  EXPECT_LE(ms, 120 + 2 * kCyclePause.count() + kSlideMs);
  EXPECT_EQ(events, std::vector<Event>{kLeft});
  EXPECT_EQ(frame_x(), 0);
  EXPECT_EQ(frame_y(), 200);  // back where it was shown

  // Above or below the frame does not count.
  events.clear();
  pointer_away();
  ASSERT_GE(ms_until_event(), 0);
  events.clear();
  desk.cursor = {2, frame_y() - 1};
  cycles(10);
  EXPECT_TRUE(events.empty());

  // Focus (the hotkey or the tray showing the window) reveals in the next cycle.
  desk.focused = true;
  cycle();
  EXPECT_EQ(events, std::vector<Event>{kLeft});
}

TEST_F(Docking, AWindowFocusedWhileItHidesIsNotRevealedByThatFocus) {
  dock_left();
  desk.focused = true;
  pointer_away();
  ASSERT_GE(ms_until_event(), 1200);
  events.clear();
  cycles(10);
  EXPECT_TRUE(events.empty());
  // Losing and regaining the focus is a gain.
  desk.focused = false;
  cycle();
  desk.focused = true;
  cycle();
  EXPECT_EQ(events, std::vector<Event>{kLeft});
}

TEST_F(Docking, AnnouncesDockHideRevealAndUndockInOrder) {
  place_frame(4, 200);
  pointer_on_window();
  cycles(8);
  pointer_away();
  cycles(20);
  desk.cursor = {3, 300};
  cycles(5);
  // Dragged away from the edge and left there.
  place_frame(600, 300);
  cycles(8);
  EXPECT_EQ(events, (std::vector<Event>{kLeft, kLeftHidden, kLeft, kUndock}));
  EXPECT_FALSE(flags::DOCKED);
  EXPECT_FALSE(desk.on_top);

  events.clear();
  flags::ON_TOP = true;
  dock_left();
  place_frame(600, 300);
  cycles(8);
  EXPECT_EQ(events, std::vector<Event>{kUndock});
  EXPECT_TRUE(desk.on_top) << "the user's choice survives undocking";
}

TEST_F(Docking, SwitchingDockingOffWhileHiddenSlidesTheWindowBack) {
  for (bool on_top : {false, true}) {
    SCOPED_TRACE(on_top);
    desk = FakeDesktop();
    tracker = DockTracker(desk.clock);
    events.clear();
    flags::DOCKED = false;
    flags::DOCK_ENABLED = true;
    flags::ON_TOP = on_top;
    hide_left();
    flags::DOCK_ENABLED = false;
    cycle();
    EXPECT_EQ(events, std::vector<Event>{kUndock});
    EXPECT_EQ(frame_x(), 0);
    EXPECT_EQ(frame_y(), 200);
    EXPECT_FALSE(flags::DOCKED);
    EXPECT_EQ(desk.on_top, on_top);
    cycles(20);
    EXPECT_EQ(events, std::vector<Event>{kUndock});
  }
}

TEST_F(Docking, SwitchingDockingOffWhileShownLeavesTheWindowWhereItIs) {
  dock_left();
  desk.moves.clear();
  flags::DOCK_ENABLED = false;
  pointer_away();
  cycles(30);
  EXPECT_EQ(events, std::vector<Event>{kUndock});
  EXPECT_TRUE(desk.moves.empty());
  EXPECT_FALSE(desk.on_top);
}

TEST_F(Docking, AnInactiveWindowUndocksInPlaceAndDocksAgainWhenBack) {
  struct Case {
    const char* what;
    bool FakeDesktop::*state;
    bool value;
  } cases[] = {{"minimised", &FakeDesktop::minimized, true},
               {"maximised", &FakeDesktop::maximized, true},
               {"fullscreen", &FakeDesktop::fullscreen, true},
               {"hidden to the tray", &FakeDesktop::visible, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    desk = FakeDesktop();
    tracker = DockTracker(desk.clock);
    events.clear();
    flags::DOCKED = false;
    hide_left();
    Point hidden_at = desk.position;
    desk.moves.clear();

    desk.*c.state = c.value;
    cycles(3);
    EXPECT_EQ(events, std::vector<Event>{kUndock});
    EXPECT_TRUE(desk.moves.empty());

    // Shown again at the hidden position, not focused and the pointer away: it docks
    // and slides out to the edge.
    events.clear();
    desk.*c.state = !c.value;
    EXPECT_EQ(desk.position.x, hidden_at.x);
    pointer_away();
    cycles(8);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0], kLeft);
    EXPECT_EQ(frame_x() + (events.size() > 1 ? frame_w() - 6 : 0), 0);
  }
}

TEST_F(Docking, AWindowBackFromTheTrayWaitsTheWholeDelayBeforeHiding) {
  dock_left();
  pointer_away();
  cycles(6);  // 360 ms of the 450 ms gone
  desk.visible = false;
  cycles(3);
  ASSERT_EQ(events, std::vector<Event>{kUndock});
  events.clear();
  desk.visible = true;
  cycle();
  ASSERT_EQ(events, std::vector<Event>{kLeft});
  EXPECT_GE(ms_until_event(), 450 - kCyclePause.count());
  EXPECT_EQ(events, (std::vector<Event>{kLeft, kLeftHidden}));
}

TEST_F(Docking, ADockedWindowNudgedAlongItsEdgeStaysPut) {
  dock_left();
  desk.moves.clear();
  place_frame(5, 260);
  pointer_on_window();
  cycles(10);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(desk.moves.empty());
  EXPECT_EQ(frame_x(), 5);
}

TEST_F(Docking, DraggedStraightToAnotherEdgeRedocksWithoutUndocking) {
  dock_left();
  for (int x = 100; x < 1920 - 800; x += 200) {
    place_frame(x, 200);
    pointer_on_window();
    cycle();
  }
  place_frame(1920 - 800 - 4, 200);
  pointer_on_window();
  cycles(8);
  EXPECT_EQ(events, std::vector<Event>{kRight});
  EXPECT_EQ(frame_x(), 1920 - 800);
  EXPECT_TRUE(flags::DOCKED);
}

TEST_F(Docking, TopDockHidesUpwardAndComesBackDown) {
  place_frame(500, 3);
  pointer_on_window();
  cycles(8);
  ASSERT_EQ(events, std::vector<Event>{kTop});
  pointer_away();
  ASSERT_GE(ms_until_event(), 450);
  EXPECT_EQ(frame_y() + frame_h(), 6);
  EXPECT_EQ(frame_x(), 500);
  desk.cursor = {700, 7};
  ASSERT_GE(ms_until_event(), 120);
  EXPECT_EQ(frame_y(), 0);
  EXPECT_EQ(events, (std::vector<Event>{kTop, Event{DockSide::Top, true}, kTop}));
}

TEST_F(Docking, RightDockRevealsOnItsWorkArea) {
  desk.monitors = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
                   {{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}}};
  place_frame(1920 + 1280 - 800, 100);
  pointer_on_window();
  cycles(8);
  pointer_away();
  ASSERT_GE(ms_until_event(), 0);
  EXPECT_EQ(frame_x(), 1920 + 1280 - 6);
  desk.cursor = {1920 + 1280 - 3, 300};
  ASSERT_GE(ms_until_event(), 0);
  EXPECT_EQ(frame_x(), 1920 + 1280 - 800);
  EXPECT_EQ(events.back(), kRight);
}

// The monitor shrinks from 1920×1080 to 1280×720 under a docked window, shown or slid away:
// it docks at the same edge of the new work area, moved along the edge to lie within it.
TEST_F(Docking, ADockedWindowFollowsItsEdgeWhenTheScreenChangesSize) {
  struct Case {
    DockSide side;
    Point placed, shown, hidden, strip_pointer;
  } cases[] = {
      {DockSide::Left, {3, 100}, {0, 80}, {6 - 800, 80}, {3, 300}},
      {DockSide::Right, {1917 - 800, 100}, {480, 80}, {1280 - 6, 80}, {1277, 300}},
      {DockSide::Top, {1000, 3}, {480, 0}, {480, 6 - 600}, {700, 3}},
  };
  for (const Case& c : cases) {
    for (bool slid_away : {false, true}) {
      SCOPED_TRACE(std::string(side_text(c.side)) + (slid_away ? " slid away" : " shown"));
      desk = FakeDesktop();
      tracker = DockTracker(desk.clock);
      events.clear();
      flags::DOCKED = false;
      const Event shown{c.side, false}, hidden{c.side, true};
      place_frame(c.placed.x, c.placed.y);
      pointer_on_window();
      cycles(8);
      ASSERT_EQ(events, std::vector<Event>{shown});
      if (slid_away) {
        pointer_away();
        ASSERT_GE(ms_until_event(), 0);
      }

      desk.monitors = {{{0, 0, 1280, 720}, {0, 0, 1280, 680}}};
      if (!slid_away) desk.cursor = {c.strip_pointer.x, c.strip_pointer.y};
      cycles(2);
      Point expected = slid_away ? c.hidden : c.shown;
      EXPECT_EQ(frame_x(), expected.x);
      EXPECT_EQ(frame_y(), expected.y);
      if (slid_away) {
        desk.cursor = c.strip_pointer;
        ASSERT_GE(ms_until_event(), 0);
        EXPECT_EQ(frame_x(), c.shown.x);
        EXPECT_EQ(frame_y(), c.shown.y);
      }
      std::vector<Event> expected_events{shown};
      if (slid_away) expected_events = {shown, hidden, shown};
      EXPECT_EQ(events, expected_events);
    }
  }
}

// A work area that changes because the user dragged the docked window onto another monitor
// is no monitor change: the window undocks where it was put.
TEST_F(Docking, ADockedWindowDraggedOntoAnotherMonitorUndocksThere) {
  desk.monitors = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
                   {{-1280, 0, 1280, 1024}, {-1280, 0, 1280, 1024}}};
  place_frame(1917 - 800, 100);
  pointer_on_window();
  cycles(8);
  place_frame(-1100, 200);
  pointer_on_window();
  cycles(8);
  EXPECT_EQ(events, (std::vector<Event>{kRight, kUndock}));
  EXPECT_EQ(frame_x(), -1100);
}

TEST_F(Docking, AnUnreadableCycleChangesNothing) {
  desk.cursor_fails = true;
  place_frame(3, 200);
  cycles(20);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(desk.moves.empty());

  desk.cursor_fails = false;
  desk.exists = false;
  cycles(20);
  EXPECT_TRUE(events.empty());
}

TEST_F(Docking, FailedQueriesCountAsAPlainVisibleUnfocusedWindow) {
  desk.queries_fail = true;
  desk.borders = {30, 30, 30, 30};  // unreadable: treated as none
  desk.scale = 2;                   // unreadable: treated as 1
  place_frame(38, 200);             // outer x 8
  pointer_on_window();
  cycles(8);
  EXPECT_EQ(events, std::vector<Event>{kLeft});
  EXPECT_EQ(desk.position.x, 0);
  desk.focused = true;  // unreadable: not focused, so the short delay
  pointer_away();
  long long ms = ms_until_event();
  EXPECT_GE(ms, 450);
  EXPECT_LT(ms, 1200);
}

TEST_F(Docking, BordersAreCappedAt40px) {
  desk.borders = {60, 0, 60, 0};
  place_frame(100, 200);
  desk.position.x = 100 - 60 + 20;  // outer 40 left of a frame seen with a 40 px border
  pointer_on_window();
  cycles(8);
  EXPECT_TRUE(events.empty());
  desk.position.x = -40 + 8;
  cycles(8);
  EXPECT_EQ(events, std::vector<Event>{kLeft});
  EXPECT_EQ(desk.position.x, -40);
}

// Between its waits the loop sleeps until the desktop changes: every state that needs
// time to pass says so, and a resting one does not.
TEST_F(Docking, LooksAgainOnlyWhileOneOfItsWaitsRuns) {
  auto waits = [this] { return waits_on_time(tracker, desk.clock); };
  pointer_away();
  cycle();  // the first reading counts as a move
  EXPECT_TRUE(waits());
  cycles(6);
  EXPECT_FALSE(waits()) << "resting away from the edges";

  place_frame(3, 200);
  pointer_on_window();
  cycle();
  EXPECT_TRUE(waits()) << "the rest before a snap";
  cycles(6);
  ASSERT_EQ(events, std::vector<Event>{kLeft});
  EXPECT_FALSE(waits()) << "docked with the pointer on it";

  pointer_away();
  cycle();
  EXPECT_TRUE(waits()) << "the pointer away before hiding";
  ASSERT_GE(ms_until_event(), 0);
  ASSERT_EQ(events.back(), kLeftHidden);
  EXPECT_FALSE(waits()) << "hidden with the pointer away";

  desk.cursor = {2, 300};
  cycle();
  EXPECT_TRUE(waits()) << "the hover on the strip";
  ASSERT_GE(ms_until_event(), 0);
  ASSERT_EQ(events.back(), kLeft);
  EXPECT_FALSE(waits()) << "shown again with the pointer on it";
}

TEST(SlideWindow, NineEasedStepsFifteenMillisecondsApart) {
  FakeDesktop desk;
  auto start = desk.clock;
  slide_window(desk, desk, {10, 4, 10, 4}, {0, 100}, {900, 100});
  ASSERT_EQ(desk.moves.size(), 9u);
  const double fractions[] = {0.298, 0.529, 0.704, 0.829, 0.912, 0.963, 0.989, 0.9986, 1};
  for (int i = 0; i < 9; ++i) {
    EXPECT_NEAR(desk.moves[i].x, -10 + 900 * fractions[i], 1) << i;
    EXPECT_EQ(desk.moves[i].y, 96) << i;
  }
  EXPECT_EQ(desk.moves.back().x, 890);
  EXPECT_EQ(desk.clock - start, 8 * kSlideStepPause);
}

TEST(ToPixel, RoundsHalvesAwayFromZeroAndSaturates) {
  struct Case {
    double in;
    int out;
  } cases[] = {
      {2.5, 3},        {-2.5, -3},       {2.49, 2},           {-0.4, 0},           {NAN, 0},
      {1e12, INT_MAX}, {-1e12, INT_MIN}, {INFINITY, INT_MAX}, {-INFINITY, INT_MIN}};
  for (const auto& c : cases) EXPECT_EQ(to_pixel(c.in), c.out) << c.in;
}

TEST(DockEvent, PayloadKeysAreSorted) {
  EXPECT_EQ(dock_event_payload(DockSide::Left, true).dump(),
            R"({"data":{"hidden":true,"side":"l"},"event":"dock"})");
  EXPECT_EQ(dock_event_payload(DockSide::Right, false).dump(),
            R"({"data":{"hidden":false,"side":"r"},"event":"dock"})");
  EXPECT_EQ(dock_event_payload(DockSide::Top, false).dump(),
            R"({"data":{"hidden":false,"side":"t"},"event":"dock"})");
  EXPECT_EQ(dock_event_payload(std::nullopt, false).dump(),
            R"({"data":{"hidden":false,"side":null},"event":"dock"})");
}

}  // namespace
}  // namespace lumo::dock
