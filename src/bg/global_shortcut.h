#pragma once
// The program's one system-wide hotkey, which shows or hides the main window.
#include <mutex>
#include <optional>
#include <string>

#include "platform/hotkeys.h"
#include "platform/shell.h"
#include "shared/result.h"

namespace lumo::bg {

inline constexpr const char* kBadShortcutPrefix = "快捷键写法不对：";
inline constexpr const char* kShortcutTaken = "这个快捷键已被别的软件或系统占用，换一个试试";

// The hotkey registered last, under the lock of CURRENT_SHORTCUT.
struct LockedShortcut {
  std::unique_lock<std::mutex> lock;
  std::optional<platform::Hotkey>& hotkey;
};
LockedShortcut lock_current_shortcut();

// Main thread only. Removes the previous hotkey first, then registers `accel` (an
// empty or blank text registers nothing) with `handler`. So after any failure the
// program has no hotkey at all.
Status set_global_shortcut(platform::HotkeyFacility& facility, const std::string& accel,
                           platform::HotkeyHandler handler);

// The same against the desktop's facility, with on_global_shortcut as the handler.
Status set_global_shortcut(platform::AppHandle app, const std::string& accel);

// Toggles the main window on a key press; a release does nothing.
void on_global_shortcut(const platform::AppHandle& app, const platform::Hotkey& hotkey,
                        platform::KeyState state);

}  // namespace lumo::bg
