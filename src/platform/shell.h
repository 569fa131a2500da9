#pragma once
// The seam between the program's own logic and the desktop it runs on.
//
// Everything the program needs of the windowing system, the web view, the tray,
// the hotkey facility and the file dialogs goes through these interfaces. The
// Linux backend (GTK 3 + WebKitGTK 4.1 + X11) lives in platform/gtk; tests use
// fakes. Nothing outside platform/<backend> includes a toolkit header.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/context.h"
#include "shared/json.h"
#include "shared/result.h"

namespace lumo::platform {

inline constexpr const char* MAIN_WINDOW_LABEL = "main";

struct Point {
  int x = 0;
  int y = 0;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

enum class Theme { Light, Dark, FollowSystem };

// The window "main". Every call runs on the main thread.
class Window {
 public:
  virtual ~Window() = default;

  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status minimize() = 0;
  virtual Status unminimize() = 0;
  virtual Status set_focus() = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_minimized() = 0;
  // Whether this window is the desktop's foreground (active) window.
  virtual Result<bool> is_foreground() = 0;
  virtual Status set_decorations(bool on) = 0;
  virtual Status set_shadow(bool on) = 0;
  virtual Status set_theme(Theme theme) = 0;
  virtual Status set_always_on_top(bool on) = 0;
};

// An RGBA image, four bytes a pixel, rows without padding.
struct Icon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

struct TrayMenuItem {
  std::string id;  // empty id: a separator
  std::string text;
};

enum class TrayIconEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

struct TrayIconEvent {
  TrayIconEventKind kind = TrayIconEventKind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
};

// The tray icon. The menu opens on a right click, never on a left click.
struct TraySpec {
  std::string id;
  Icon icon;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  std::function<void(const std::string& item_id)> on_menu_item;
  std::function<void(const TrayIconEvent& event)> on_icon_event;
  // Called on the main thread when a tray takes the icon (true) or lets it go (false).
  std::function<void(bool shown)> on_shown_changed;
};

// A page call of the shell's invoke channel. The resolver may be used from any
// thread, exactly once: a value resolves the page's promise, a text rejects it
// with that text as a plain string.
struct Invoke {
  std::string command;
  Json args;
  std::function<void(Json value)> resolve;
  std::function<void(std::string error)> reject;
};

// Implemented by the hotkey facility; the shell only keeps it for the program.
class HotkeyFacility;

// A running application. Shared by the threads that need it (the application
// handle of the design): every method may be called from any thread unless it
// says otherwise.
class App {
 public:
  virtual ~App() = default;

  // The window by its label, or null. Main thread only.
  virtual std::shared_ptr<Window> window(const std::string& label) = 0;
  // Queues a closure on the main thread; false when the event loop has ended.
  // Closures run in the order they were posted.
  virtual bool post(std::function<void()> task) = 0;
  // Emits an event to every page of the application.
  virtual void emit(const std::string& event, const Json& payload) = 0;
  // Orderly exit of the event loop with this exit code.
  virtual void exit(int code) = 0;
  // Widens the asset-protocol scope by a folder and everything below it.
  virtual Status allow_asset_dir(const std::string& path) = 0;
  // Builds the tray icon and keeps it until the program ends. Main thread only.
  virtual Status create_tray(TraySpec spec) = 0;
  // Whether a tray shows the tray icon now. False before the icon is built and while no
  // tray runs on the desktop: a tray that starts later takes the icon.
  virtual bool tray_icon_shown() const = 0;
  // A copy of the configuration's default window icon, if it has one.
  virtual std::optional<Icon> default_icon() const = 0;
  virtual std::string version() const = 0;
  // The hotkey facility installed on the builder, or null.
  virtual std::shared_ptr<HotkeyFacility> hotkeys() const = 0;
  // Calls `changed` on the main thread whenever the file at `path` is written, created,
  // replaced or removed, for as long as the program runs; true once it is watched. False
  // where the file system does not report changes made elsewhere (network file systems):
  // the caller then looks for itself. A path watched already is not watched twice.
  virtual Result<bool> watch_file(const std::string& path, std::function<void()> changed) = 0;
};

using AppHandle = std::shared_ptr<App>;

enum class WindowEvent { CloseRequested };

// The answer of a window-event handler: whether the event's default action
// (closing the window) is prevented.
using WindowEventHandler = std::function<bool(AppHandle app, WindowEvent event)>;
// Returns false when it does not handle the command; the shell then rejects the
// call with its own "command not found" text.
using InvokeHandler = std::function<bool(AppHandle app, Invoke invoke)>;
using SetupHook = std::function<Status(AppHandle app)>;

// A built application, ready to hand the main thread to its event loop.
class Runner {
 public:
  virtual ~Runner() = default;
  // Runs the event loop; creates the configured windows, then calls the set-up
  // hook once. Returns the exit code of the orderly exit.
  virtual int run() = 0;
};

// Collects the handlers and builds the application on the desktop backend.
class Builder {
 public:
  Builder& hotkey_facility(std::shared_ptr<HotkeyFacility> facility) {
    hotkeys_ = std::move(facility);
    return *this;
  }
  // Replaces the previous invoke handler.
  Builder& set_invoke_handler(InvokeHandler handler) {
    invoke_ = std::move(handler);
    return *this;
  }
  // Replaces the previous set-up hook.
  Builder& set_setup_hook(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
  }
  // Appends to the window-event listeners.
  Builder& add_window_event_handler(WindowEventHandler handler) {
    window_events_.push_back(std::move(handler));
    return *this;
  }

  // Initialises the toolkit and the web view's schemes. Defined by the backend.
  Result<std::unique_ptr<Runner>> build(Context context);

  std::shared_ptr<HotkeyFacility> hotkeys_;
  InvokeHandler invoke_;
  SetupHook setup_;
  std::vector<WindowEventHandler> window_events_;
};

}  // namespace lumo::platform
