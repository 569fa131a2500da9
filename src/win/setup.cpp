#include "win/setup.h"

#include <cstdio>
#include <thread>

#include "dock/dock.h"
#include "main/single_instance.h"
#include "shared/executable_path.h"
#include "shared/flags.h"
#include "updater/cleanup.h"
#include "win/bridge_link.h"

namespace lumo::win {

namespace {

std::mutex app_handle_mutex;
platform::AppHandle APP_HANDLE;

platform::TraySpec tray_spec(const platform::AppHandle& app, platform::Icon icon) {
  std::weak_ptr<platform::App> weak = app;
  return platform::TraySpec{
      .id = platform::MAIN_WINDOW_LABEL,
      .icon = std::move(icon),
      .tooltip = "栖墨",
      .menu = {{"show", "显示栖墨"}, {"", ""}, {"quit", "退出栖墨"}},
      .on_menu_item =
          [weak](const std::string& id) {
            if (auto a = weak.lock()) on_tray_menu_event(a, id);
          },
      .on_icon_event =
          [weak](const platform::TrayIconEvent& event) {
            if (auto a = weak.lock()) on_tray_icon_event(a, event);
          },
      .on_shown_changed =
          [weak](bool shown) {
            if (auto a = weak.lock()) on_tray_shown_changed(a, shown);
          },
  };
}

}  // namespace

AppHandleGuard lock_app_handle() { return {std::unique_lock(app_handle_mutex), APP_HANDLE}; }

Status setup_app(platform::AppHandle app) {
  // The clean-up of left-over update backups starts first, on the program's folder.
  if (auto exe = running_executable_path()) {
    std::thread(updater::cleanup_thread_main, exe->parent_path()).detach();
  }

  {
    auto guard = lock_app_handle();
    guard.handle = app;
  }

  // The bridge link's pending requests, the bridge process and the docking thread
  // start here, in that order.
  init_pending_requests();
  if (Status started = start_bridge_process(); !started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
  }
  std::thread(dock::dock_thread_main, app).detach();

  std::optional<platform::Icon> icon = app->default_icon();
  if (!icon) return Error{"没有程序图标"};
  if (Status status = app->create_tray(tray_spec(app, std::move(*icon))); !status) return status;

  start_show_listener(app);

  if (auto window = app->window(platform::MAIN_WINDOW_LABEL)) {
    // The page draws its own title bar; failures leave the frame as it is.
    (void)window->set_decorations(false);
    (void)window->set_shadow(true);
  }
  return Status::success();
}

void show_main_window(const platform::AppHandle& app) {
  auto window = app->window(platform::MAIN_WINDOW_LABEL);
  if (!window) return;
  (void)window->show();
  (void)window->unminimize();
  (void)window->set_focus();
}

void hide_main_window(const platform::AppHandle& app) {
  if (auto window = app->window(platform::MAIN_WINDOW_LABEL)) (void)window->hide();
}

void toggle_main_window(const platform::AppHandle& app) {
  auto window = app->window(platform::MAIN_WINDOW_LABEL);
  if (!window) return;
  Result<bool> visible = window->is_visible();
  bool shown = visible.ok() && *visible;
  if (shown) {
    Result<bool> minimized = window->is_minimized();
    if (!(minimized.ok() && *minimized)) {
      Result<bool> foreground = window->is_foreground();
      if (foreground.ok() && *foreground) return hide_main_window(app);
    }
  }
  show_main_window(app);
}

void on_tray_menu_event(const platform::AppHandle& app, const std::string& item_id) {
  if (item_id == "show") {
    show_main_window(app);
  } else if (item_id == "quit") {
    flags::QUITTING.exchange(true);
    app->exit(0);
  }
}

void on_tray_icon_event(const platform::AppHandle& app, const platform::TrayIconEvent& event) {
  if (event.kind == platform::TrayIconEventKind::Click &&
      event.button == platform::MouseButton::Left && event.state == platform::ButtonState::Up) {
    show_main_window(app);
  }
}

void on_tray_shown_changed(const platform::AppHandle& app, bool shown) {
  auto window = app->window(platform::MAIN_WINDOW_LABEL);
  if (shown || !window) return;
  Result<bool> visible = window->is_visible();
  if (!visible.ok() || *visible) return;
  // Hidden to a tray that has gone, the window could only come back through the hotkey or a
  // second start: it comes back minimised to the taskbar, as closing leaves it without a tray
  // (shown where no window manager minimises it).
  (void)window->minimize();
  (void)window->show();
}

bool on_window_event(platform::AppHandle app, platform::WindowEvent event) {
  if (event != platform::WindowEvent::CloseRequested) return false;
  if (flags::QUITTING.load()) return false;
  if (!flags::CLOSE_TO_BACKGROUND.load()) return false;
  if (app->tray_icon_shown()) {
    hide_main_window(app);
  } else if (auto window = app->window(platform::MAIN_WINDOW_LABEL)) {
    // Hidden with no tray to show its icon, the window could only come back through the
    // hotkey or a second start: it goes to the taskbar instead.
    (void)window->minimize();
  }
  return true;
}

}  // namespace lumo::win
