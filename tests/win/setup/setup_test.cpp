/*
 * Tests the setup layer's window showing, hiding and toggling, its tray, its close handling and
 * its show-request socket, all against fakes. FakeApp stands in for the platform app and hands out
 * a FakeWindow that records each operation by name and answers state queries from fields the test
 * sets, so most tests compare call logs. FakeApp queues posted tasks instead of running them, and
 * run_posted plays the main thread. SetupTest resets the two global flags around each test and
 * points XDG_RUNTIME_DIR at a fresh temporary directory, where the show socket is expected to
 * appear.
 */
#include "win/setup.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "main/single_instance.h"
#include "shared/flags.h"

namespace lumo::win {
namespace {

using platform::ButtonState;
using platform::MouseButton;
using platform::TrayIconEventKind;

// A window whose answers the test sets, and which logs what it was asked to do.
class FakeWindow : public platform::Window {
 public:
  // Every operation goes through log, so a test sees the exact order of calls; kShown below is the
  // order for showing.
  Status show() override { return log("show"); }
  Status hide() override { return log("hide"); }
  Status minimize() override { return log("minimize"); }
  Status unminimize() override { return log("unminimize"); }
  Status set_focus() override { return log("focus"); }
  // Queries read the int fields through answer rather than logging anything.
  Result<bool> is_visible() override { return answer(visible); }
  Result<bool> is_minimized() override { return answer(minimized); }
  Result<bool> is_foreground() override { return answer(foreground); }
  Status set_decorations(bool on) override {
    return log(on ? "decorations on" : "decorations off");
  }
  Status set_shadow(bool on) override { return log(on ? "shadow on" : "shadow off"); }
  Status set_theme(platform::Theme) override { return log("theme"); }
  Status set_always_on_top(bool) override { return log("on top"); }

  // -1: the query fails; 0 or 1: its answer.
  int visible = 1, minimized = 0, foreground = 1;
  // When set, every operation still records its name but returns an error, so a test can check
  // that callers carry on after a failure.
  bool ops_fail = false;
  std::vector<std::string> calls;

 private:
  Status log(const std::string& call) {
    calls.push_back(call);
    return ops_fail ? Status(Error{"failed"}) : Status();
  }
  // A negative value gives an error, 1 gives true, and any other value gives false; for example,
  // visible = 0 reads as hidden.
  static Result<bool> answer(int v) {
    if (v < 0) return Error{"query failed"};
    return v == 1;
  }
};

// Only MAIN_WINDOW_LABEL yields a window, and main may be set to nullptr to test the case with no
// window.
class FakeApp : public platform::App {
 public:
  std::shared_ptr<platform::Window> window(const std::string& label) override {
    return label == platform::MAIN_WINDOW_LABEL ? main : nullptr;
  }
  // Tasks are queued, never run here; the mutex lets a listener thread post while the test drains
  // the queue.
  bool post(std::function<void()> task) override {
    std::lock_guard lock(mutex);
    posted.push_back(std::move(task));
    return true;
  }
  void emit(const std::string&, const Json&) override {}
  // Records the exit code together with whether QUITTING was already set at that moment, so the
  // quit test can check the order.
  void exit(int code) override { exits.push_back({code, flags::QUITTING.load()}); }
  Status allow_asset_dir(const std::string&) override { return {}; }
  // A non-empty tray_error fails and leaves tray unset; otherwise the spec is kept so tests can
  // call its callbacks directly.
  Status create_tray(platform::TraySpec spec) override {
    if (!tray_error.empty()) return Error{tray_error};
    tray = std::move(spec);
    return {};
  }
  bool tray_icon_shown() const override { return tray_shown; }
  std::optional<platform::Icon> default_icon() const override { return icon; }
  std::string version() const override { return "0.1.5"; }
  std::shared_ptr<platform::HotkeyFacility> hotkeys() const override { return nullptr; }
  Result<bool> watch_file(const std::string&, std::function<void()>) override { return false; }

  // Runs what other threads posted, as the main thread would.
  size_t run_posted() {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex);
      tasks.swap(posted);
    }
    for (auto& t : tasks) t();
    return tasks.size();
  }

  std::shared_ptr<FakeWindow> main = std::make_shared<FakeWindow>();
  // A one-by-one image with four RGBA bytes; tests reset it to cover a missing icon.
  std::optional<platform::Icon> icon = platform::Icon{1, 1, {1, 2, 3, 4}};
  std::string tray_error;
  std::optional<platform::TraySpec> tray;
  bool tray_shown = true;
  std::vector<std::pair<int, bool>> exits;  // code, QUITTING when asked
  std::mutex mutex;
  std::vector<std::function<void()>> posted;
};

class SetupTest : public ::testing::Test {
 protected:
  // The flags are process-wide, so each test starts from not quitting and closing to background;
  // mkdtemp fills in the XXXXXX of tmpl in place.
  void SetUp() override {
    flags::QUITTING.store(false);
    flags::CLOSE_TO_BACKGROUND.store(true);
    char tmpl[] = "/tmp/lumo-setup-XXXXXX";
    runtime_dir = mkdtemp(tmpl);
    setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
  }
  // Restores the flags and removes the directory along with anything created in it, such as the
  // socket.
  void TearDown() override {
    flags::QUITTING.store(false);
    flags::CLOSE_TO_BACKGROUND.store(true);
    std::filesystem::remove_all(runtime_dir);
  }

  std::string runtime_dir;
  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
};

const std::vector<std::string> kShown = {"show", "unminimize", "focus"};

// Only a window that is visible, not minimised and in the foreground gets hidden; every other
// combination gets shown. A failed query counts as hidden or as not in the foreground, but a
// failed minimised query counts as restored.
TEST_F(SetupTest, ToggleHidesOnlyAVisibleRestoredForegroundWindow) {
  struct Case {
    int visible, minimized, foreground;
    std::vector<std::string> calls;
  } cases[] = {
      {1, 0, 1, {"hide"}},  {1, 0, 0, kShown},  // behind another window
      {1, 1, 1, kShown},                        // minimised
      {0, 0, 1, kShown},                        // hidden
      {-1, 0, 1, kShown},                       // visibility unknown counts as hidden
      {1, -1, 1, {"hide"}},                     // minimised state unknown counts as restored
      {1, 0, -1, kShown},                       // no foreground answer: show
  };
  for (const Case& c : cases) {
    // Each case gets a fresh window, so its call log and answers do not carry over from the case
    // before.
    app->main = std::make_shared<FakeWindow>();
    app->main->visible = c.visible;
    app->main->minimized = c.minimized;
    app->main->foreground = c.foreground;
    toggle_main_window(app);
    EXPECT_EQ(app->main->calls, c.calls)
        << "visible " << c.visible << " minimized " << c.minimized << " fg " << c.foreground;
  }
}

// With every step failing, all three are still tried, in order.
TEST_F(SetupTest, ShowRunsEveryStepEvenWhenOneFails) {
  app->main->ops_fail = true;
  show_main_window(app);
  EXPECT_EQ(app->main->calls, kShown);
}

// With no window, every call must simply return; a close request is still reported as handled
// under the default flags.
TEST_F(SetupTest, WindowOperationsDoNothingWithoutTheWindow) {
  app->main = nullptr;
  show_main_window(app);
  hide_main_window(app);
  toggle_main_window(app);
  EXPECT_TRUE(on_window_event(app, platform::WindowEvent::CloseRequested));
}

// Setup is expected to build a tray with three menu entries, the middle one a separator with an
// empty id, using the app's default icon, to turn off the window frame while keeping its shadow,
// and to store the app handle.
TEST_F(SetupTest, SetupBuildsTheTrayAndMakesTheWindowFrameless) {
  Status status = setup_app(app);
  ASSERT_TRUE(status.ok()) << status.error();
  ASSERT_TRUE(app->tray.has_value());
  EXPECT_EQ(app->tray->id, "main");
  EXPECT_EQ(app->tray->tooltip, "栖墨");
  ASSERT_EQ(app->tray->menu.size(), 3u);
  EXPECT_EQ(app->tray->menu[0].id, "show");
  EXPECT_EQ(app->tray->menu[0].text, "显示栖墨");
  EXPECT_EQ(app->tray->menu[1].id, "");  // separator
  EXPECT_EQ(app->tray->menu[2].id, "quit");
  EXPECT_EQ(app->tray->menu[2].text, "退出栖墨");
  EXPECT_EQ(app->tray->icon.rgba, app->icon->rgba);
  EXPECT_EQ(app->main->calls, (std::vector<std::string>{"decorations off", "shadow on"}));
  EXPECT_EQ(lock_app_handle().handle, app);
}

// A missing icon fails before any tray is made, and a tray error's text is passed through
// unchanged.
TEST_F(SetupTest, SetupFailsWithoutAnIconAndOnATrayError) {
  app->icon.reset();
  Status status = setup_app(app);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "没有程序图标");
  EXPECT_FALSE(app->tray.has_value());

  auto other = std::make_shared<FakeApp>();
  other->tray_error = "no tray";
  Status failed = setup_app(other);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "no tray");
}

TEST_F(SetupTest, SetupSucceedsWithoutTheWindow) {
  app->main = nullptr;
  EXPECT_TRUE(setup_app(app).ok());
}

// Menu ids match exactly, so "Show" and "" do nothing; among icon events, only a left-button click
// on release shows the window.
TEST_F(SetupTest, TrayMenuAndIconEvents) {
  ASSERT_TRUE(setup_app(app).ok());
  app->main->calls.clear();
  app->tray->on_menu_item("show");
  EXPECT_EQ(app->main->calls, kShown);
  app->main->calls.clear();
  app->tray->on_menu_item("Show");
  app->tray->on_menu_item("");
  EXPECT_TRUE(app->main->calls.empty());
  EXPECT_TRUE(app->exits.empty());

  struct Case {
    platform::TrayIconEvent event;
    bool shows;
  } cases[] = {
      {{TrayIconEventKind::Click, MouseButton::Left, ButtonState::Up}, true},
      {{TrayIconEventKind::Click, MouseButton::Left, ButtonState::Down}, false},
      {{TrayIconEventKind::Click, MouseButton::Right, ButtonState::Up}, false},
      {{TrayIconEventKind::Click, MouseButton::Middle, ButtonState::Up}, false},
      {{TrayIconEventKind::DoubleClick, MouseButton::Left, ButtonState::Up}, false},
      {{TrayIconEventKind::Enter, MouseButton::Left, ButtonState::Up}, false},
      {{TrayIconEventKind::Move, MouseButton::Left, ButtonState::Up}, false},
      {{TrayIconEventKind::Leave, MouseButton::Left, ButtonState::Up}, false},
  };
  for (const Case& c : cases) {
    app->main->calls.clear();
    app->tray->on_icon_event(c.event);
    EXPECT_EQ(app->main->calls, c.shows ? kShown : std::vector<std::string>{})
        << int(c.event.kind) << int(c.event.button) << int(c.event.state);
  }

  // Quitting must set QUITTING before it asks the app to exit with code 0.
  app->tray->on_menu_item("quit");
  EXPECT_EQ(app->exits, (std::vector<std::pair<int, bool>>{{0, true}}));  // QUITTING first
}

// A close is prevented only when not quitting and closing to background; the window then hides if
// a tray icon is shown and otherwise minimises.
TEST_F(SetupTest, CloseHidesToTheTrayOrMinimisesOnlyWhileClosingToBackgroundAndNotQuitting) {
  struct Case {
    bool quitting, to_background, tray_shown, prevented;
    std::vector<std::string> calls;
  } cases[] = {
      {false, true, true, true, {"hide"}},
      {false, true, false, true, {"minimize"}},  // no tray to come back from
      {false, false, true, false, {}},
      {false, false, false, false, {}},
      {true, true, true, false, {}},
      {true, true, false, false, {}},
      {true, false, true, false, {}},
  };
  for (const Case& c : cases) {
    app->main->calls.clear();
    flags::QUITTING.store(c.quitting);
    flags::CLOSE_TO_BACKGROUND.store(c.to_background);
    app->tray_shown = c.tray_shown;
    EXPECT_EQ(on_window_event(app, platform::WindowEvent::CloseRequested), c.prevented);
    EXPECT_EQ(app->main->calls, c.calls) << c.quitting << c.to_background << c.tray_shown;
  }
}

// When the tray icon goes away, only a window known to be hidden (visible 0) is brought back,
// minimised first; the last call checks that a missing window is tolerated.
TEST_F(SetupTest, AWindowHiddenToATrayThatEndsComesBackMinimised) {
  ASSERT_TRUE(setup_app(app).ok());
  struct Case {
    bool shown;
    int visible;
    std::vector<std::string> calls;
  } cases[] = {
      // Minimised before it is mapped: it maps straight into the taskbar.
      {false, 0, {"minimize", "show"}},
      {false, 1, {}},
      {false, -1, {}},
      {true, 0, {}},
  };
  for (const Case& c : cases) {
    app->main->calls.clear();
    app->main->visible = c.visible;
    app->tray->on_shown_changed(c.shown);
    EXPECT_EQ(app->main->calls, c.calls) << c.shown << c.visible;
  }
  app->main = nullptr;
  app->tray->on_shown_changed(false);
}

// The socket must be readable and writable by its owner alone. Five quick signals are sent; the
// loop waits up to five seconds for the first posted task, then allows 200 ms for the rest, and
// expects between one and four shows.
TEST_F(SetupTest, ShowRequestsFromLaterStartsShowTheWindowFoldingBursts) {
  ASSERT_TRUE(setup_app(app).ok());
  const std::string socket = runtime_dir + "/" + SHOW_EVENT;
  ASSERT_TRUE(std::filesystem::exists(socket));
  EXPECT_EQ(std::filesystem::status(socket).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  app->main->visible = 0;
  app->main->calls.clear();
  for (int i = 0; i < 5; ++i) signal_show(socket);
  // The listener posts to the main thread; wait for it, then let the rest arrive.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  size_t shows = 0;
  while (shows == 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    shows += app->run_posted();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  shows += app->run_posted();
  ASSERT_GE(shows, 1u);
  EXPECT_LT(shows, 5u) << "five signals that arrive together fold";
  // Only the first three calls are compared, since a further folded show may add more.
  EXPECT_EQ(std::vector<std::string>(app->main->calls.begin(), app->main->calls.begin() + 3),
            kShown);
}

}  // namespace
}  // namespace lumo::win
