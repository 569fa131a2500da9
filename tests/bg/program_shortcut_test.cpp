// The shortcut as the program wires it: the application's facility, and a press
// that toggles the main window on the main thread.
#include <gtest/gtest.h>

#include <deque>

#include "bg/accelerator.h"
#include "bg/global_shortcut.h"
#include "fake_facility.h"

namespace lumo::bg {
namespace {

using platform::KeyState;

class RecordingWindow : public platform::Window {
 public:
  bool visible = true, minimized = false, foreground = true;
  std::vector<std::string> calls;

  Status show() override { return record("show"); }
  Status hide() override { return record("hide"); }
  Status minimize() override { return record("minimize"); }
  Status unminimize() override { return record("unminimize"); }
  Status set_focus() override { return record("focus"); }
  Result<bool> is_visible() override { return visible; }
  Result<bool> is_minimized() override { return minimized; }
  Result<bool> is_foreground() override { return foreground; }
  Status set_decorations(bool) override { return {}; }
  Status set_shadow(bool) override { return {}; }
  Status set_theme(platform::Theme) override { return {}; }
  Status set_always_on_top(bool) override { return {}; }

 private:
  Status record(std::string call) {
    calls.push_back(std::move(call));
    return {};
  }
};

// The main thread is the test itself: posted closures wait until run_posted().
class QueueApp : public platform::App {
 public:
  std::shared_ptr<RecordingWindow> main = std::make_shared<RecordingWindow>();
  std::shared_ptr<testing::FakeFacility> facility = std::make_shared<testing::FakeFacility>();
  std::deque<std::function<void()>> posted;

  std::shared_ptr<platform::Window> window(const std::string& label) override {
    return label == platform::MAIN_WINDOW_LABEL ? main : nullptr;
  }
  bool post(std::function<void()> task) override {
    posted.push_back(std::move(task));
    return true;
  }
  void emit(const std::string&, const Json&) override {}
  void exit(int) override {}
  Status allow_asset_dir(const std::string&) override { return {}; }
  Status create_tray(platform::TraySpec) override { return {}; }
  bool tray_icon_shown() const override { return true; }
  std::optional<platform::Icon> default_icon() const override { return std::nullopt; }
  std::string version() const override { return "0"; }
  std::shared_ptr<platform::HotkeyFacility> hotkeys() const override { return facility; }
  Result<bool> watch_file(const std::string&, std::function<void()>) override { return false; }

  void run_posted() {
    while (!posted.empty()) {
      auto task = std::move(posted.front());
      posted.pop_front();
      task();
    }
  }
};

class ProgramShortcut : public ::testing::Test {
 protected:
  void SetUp() override { lock_current_shortcut().hotkey.reset(); }

  void key(KeyState state) {
    auto hotkey = parse_accelerator("Control+Alt+KeyZ");
    app->facility->grabbed.at(hotkey->id())(*hotkey, state);
  }

  std::shared_ptr<QueueApp> app = std::make_shared<QueueApp>();
};

TEST_F(ProgramShortcut, APressTogglesTheMainWindowOnTheMainThreadAndAReleaseDoesNothing) {
  ASSERT_TRUE(set_global_shortcut(app, "Control+Alt+KeyZ").ok());

  key(KeyState::Released);
  EXPECT_TRUE(app->posted.empty());

  key(KeyState::Pressed);
  EXPECT_TRUE(app->main->calls.empty()) << "the window is only touched on the main thread";
  app->run_posted();
  EXPECT_EQ(app->main->calls, std::vector<std::string>{"hide"});

  // Hidden now: the next press brings it back and focuses it.
  app->main->visible = false;
  app->main->calls.clear();
  key(KeyState::Pressed);
  key(KeyState::Released);
  app->run_posted();
  EXPECT_EQ(app->main->calls, (std::vector<std::string>{"show", "unminimize", "focus"}));
}

TEST_F(ProgramShortcut, WithoutAFacilityEveryCombinationIsRefused) {
  app->facility = nullptr;
  EXPECT_EQ(set_global_shortcut(app, "Control+Alt+KeyZ").error(), kShortcutTaken);
  EXPECT_EQ(set_global_shortcut(app, "Control+Alt+Nope").error(),
            std::string(kBadShortcutPrefix) + "Control+Alt+Nope");
  EXPECT_TRUE(set_global_shortcut(app, "").ok());
}

TEST_F(ProgramShortcut, TheRegisteredHandlerDoesNotKeepTheApplicationAlive) {
  ASSERT_TRUE(set_global_shortcut(app, "Control+Alt+KeyZ").ok());
  auto facility = app->facility;
  std::weak_ptr<QueueApp> weak = app;
  app.reset();
  EXPECT_TRUE(weak.expired());
  auto hotkey = parse_accelerator("Control+Alt+KeyZ");
  facility->grabbed.at(hotkey->id())(*hotkey, KeyState::Pressed);  // must not crash
}

}  // namespace
}  // namespace lumo::bg
