#pragma once
// The system-wide hotkey facility: registers key combinations with the desktop so
// that pressing them anywhere reaches the program.
#include <cstdint>
#include <functional>
#include <memory>

#include "shared/result.h"

namespace lumo::platform {

enum Modifier : std::uint8_t {
  kControl = 1 << 0,
  kAlt = 1 << 1,
  kShift = 1 << 2,
  kSuper = 1 << 3,
};

// The keys a hotkey may end in.
enum class KeyCode : std::uint8_t {
  // clang-format off
  KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
  KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Space,
  // clang-format on
};

struct Hotkey {
  std::uint8_t modifiers = 0;  // Modifier bits
  KeyCode key = KeyCode::KeyA;

  // The identifier under which the facility reports this hotkey.
  std::uint32_t id() const { return std::uint32_t{modifiers} << 8 | std::uint32_t(key); }
  friend bool operator==(const Hotkey&, const Hotkey&) = default;
};

enum class KeyState { Pressed, Released };

using HotkeyHandler = std::function<void(const Hotkey& hotkey, KeyState state)>;

// Main thread only; handlers are called on the main thread as well. The program
// installs one on the shell's builder, and App::hotkeys() hands it out.
class HotkeyFacility {
 public:
  virtual ~HotkeyFacility() = default;
  // Fails when the combination is held by another client or cannot be grabbed.
  virtual Status register_hotkey(const Hotkey& hotkey, HotkeyHandler handler) = 0;
  // On success the handler is forgotten as well.
  virtual Status unregister_hotkey(const Hotkey& hotkey) = 0;
};

// The facility of the desktop backend (X11: grabs on the root window). It touches
// the display only once a hotkey is registered, so it may be made before the toolkit
// starts.
std::shared_ptr<HotkeyFacility> make_desktop_hotkey_facility();

}  // namespace lumo::platform
