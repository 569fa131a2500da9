#pragma once
// An application without a desktop: a thread of its own stands in for the main thread,
// and the window "main" records what it was asked to do.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/shell.h"

namespace lumo::testing_support {

class FakeWindow : public platform::Window {
 public:
  Status show() override { return {}; }
  Status hide() override { return {}; }
  Status minimize() override { return {}; }
  Status unminimize() override { return {}; }
  Status set_focus() override { return {}; }
  Result<bool> is_visible() override { return true; }
  Result<bool> is_minimized() override { return false; }
  Result<bool> is_foreground() override { return true; }
  Status set_decorations(bool) override { return {}; }
  Status set_shadow(bool) override { return {}; }
  Status set_theme(platform::Theme theme) override {
    std::lock_guard lock(mutex);
    themes.push_back(theme);
    theme_threads.push_back(std::this_thread::get_id());
    return theme_error.empty() ? Status() : Status(Error{theme_error});
  }
  Status set_always_on_top(bool on) override {
    std::lock_guard lock(mutex);
    on_top.push_back(on);
    return {};
  }

  std::mutex mutex;
  std::string theme_error;  // non-empty: set_theme fails with it
  std::vector<platform::Theme> themes;
  std::vector<std::thread::id> theme_threads;
  std::vector<bool> on_top;
};

class FakeApp : public platform::App {
 public:
  // What post does with a closure.
  enum class Posting { Run, Refuse, Drop };

  FakeApp() : main_thread_([this] { run(); }) {}
  ~FakeApp() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_one();
    main_thread_.join();
  }

  std::shared_ptr<platform::Window> window(const std::string& label) override {
    std::lock_guard lock(mutex_);
    if (std::this_thread::get_id() != main_thread_.get_id()) ++off_main_window_lookups;
    if (label != platform::MAIN_WINDOW_LABEL) return nullptr;
    return main_window;
  }
  bool post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    if (posting == Posting::Refuse) return false;
    if (posting == Posting::Run) {
      queue_.push_back(std::move(task));
      ready_.notify_one();
    }
    return true;  // Drop: the closure goes away unrun, as when the loop ends meanwhile
  }
  void emit(const std::string&, const Json&) override {}
  void exit(int code) override {
    std::lock_guard lock(mutex_);
    exit_codes.push_back(code);
  }
  Status allow_asset_dir(const std::string& path) override {
    std::lock_guard lock(mutex_);
    allowed_dirs.push_back(path);
    return allow_error.empty() ? Status() : Status(Error{allow_error});
  }
  Status create_tray(platform::TraySpec) override { return {}; }
  bool tray_icon_shown() const override { return tray_icon_shown_now; }
  std::optional<platform::Icon> default_icon() const override { return std::nullopt; }
  std::string version() const override { return "0.1.5"; }
  std::shared_ptr<platform::HotkeyFacility> hotkeys() const override { return nullptr; }
  Result<bool> watch_file(const std::string& path, std::function<void()> changed) override {
    std::lock_guard lock(mutex_);
    watched.emplace_back(path, std::move(changed));
    return watch_reports_changes;
  }

  std::thread::id main_thread_id() const { return main_thread_.get_id(); }

  // Set before the calls of a test.
  Posting posting = Posting::Run;
  std::shared_ptr<FakeWindow> main_window = std::make_shared<FakeWindow>();
  std::string allow_error;
  std::atomic<bool> tray_icon_shown_now{false};
  bool watch_reports_changes = true;
  // Read after the calls of a test.
  int off_main_window_lookups = 0;
  std::vector<int> exit_codes;
  std::vector<std::string> allowed_dirs;
  std::vector<std::pair<std::string, std::function<void()>>> watched;

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread main_thread_;
};

}  // namespace lumo::testing_support
