#pragma once
// The set-up step, the main window's show/hide/toggle, the tray, the close
// handling, and the application-handle slot.
#include <mutex>
#include <string>

#include "platform/shell.h"
#include "shared/result.h"

namespace lumo::win {

// The set-up hook: runs once on the main thread when the window "main" exists.
Status setup_app(platform::AppHandle app);

// Main thread only; other threads post them there. Every error is swallowed, and
// each does nothing when there is no window "main".
void show_main_window(const platform::AppHandle& app);
void hide_main_window(const platform::AppHandle& app);
// Hides the window only when it is visible, not minimised and in the foreground;
// shows and focuses it in every other case.
void toggle_main_window(const platform::AppHandle& app);

void on_tray_menu_event(const platform::AppHandle& app, const std::string& item_id);
void on_tray_icon_event(const platform::AppHandle& app, const platform::TrayIconEvent& event);
// A window hidden to the tray comes back minimised when the tray lets the icon go.
void on_tray_shown_changed(const platform::AppHandle& app, bool shown);
// Turns a close request into hiding while closing to the background is on: into
// minimising while no tray shows the tray icon.
bool on_window_event(platform::AppHandle app, platform::WindowEvent event);

// The process-wide application handle, filled by the set-up step. Hold the guard
// only while using the handle.
struct AppHandleGuard {
  std::unique_lock<std::mutex> lock;
  platform::AppHandle& handle;
};
AppHandleGuard lock_app_handle();

}  // namespace lumo::win
