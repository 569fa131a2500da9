// System-wide hotkeys on X11: passive key grabs on the root window, one for every
// state of the lock modifiers so that Num Lock and Caps Lock do not matter.
#include <map>
#include <string>

#include "platform/hotkeys.h"

// Xlib comes after the program's headers: its macro Status would hide theirs.
// clang-format off
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#undef Status
// clang-format on

namespace lumo::platform {
namespace {

// Num Lock is Mod2 on every common keymap.
constexpr unsigned kLockStates[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned kModifierMask = ControlMask | Mod1Mask | ShiftMask | Mod4Mask;

KeySym keysym_of(KeyCode key) {
  int k = int(key);
  if (key <= KeyCode::KeyZ) return XK_a + k;
  if (key <= KeyCode::Digit9) return XK_0 + (k - int(KeyCode::Digit0));
  if (key <= KeyCode::F12) return XK_F1 + (k - int(KeyCode::F1));
  return XK_space;
}

unsigned x_modifiers(std::uint8_t modifiers) {
  unsigned mask = 0;
  if (modifiers & kControl) mask |= ControlMask;
  if (modifiers & kAlt) mask |= Mod1Mask;
  if (modifiers & kShift) mask |= ShiftMask;
  if (modifiers & kSuper) mask |= Mod4Mask;
  return mask;
}

class X11HotkeyFacility : public HotkeyFacility {
 public:
  ~X11HotkeyFacility() override {
    if (filter_on_) gdk_window_remove_filter(gdk_get_default_root_window(), on_event, this);
  }

  Status register_hotkey(const Hotkey& hotkey, HotkeyHandler handler) override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return Error{"no X11 display"};
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    Grab grab{XKeysymToKeycode(x, keysym_of(hotkey.key)), x_modifiers(hotkey.modifiers), hotkey,
              std::move(handler)};
    if (grab.keycode == 0) return Error{"the keyboard has no such key"};
    if (grabs_.contains(hotkey.id())) return Error{"already registered"};

    gdk_x11_display_error_trap_push(display);
    for (unsigned lock : kLockStates) {
      XGrabKey(x, grab.keycode, grab.modifiers | lock, root(), False, GrabModeAsync, GrabModeAsync);
    }
    int error = gdk_x11_display_error_trap_pop(display);
    if (error != 0) {
      // Another client holds at least one of the lock states: give back the rest.
      ungrab(display, grab);
      return Error{error == BadAccess ? "held by another client"
                                      : "X error " + std::to_string(error)};
    }
    if (!filter_on_) {
      // Auto-repeat then sends presses alone, rather than a release and a press that
      // cannot be told from the user's own.
      Bool supported = False;
      XkbSetDetectableAutoRepeat(x, True, &supported);
      gdk_window_add_filter(gdk_get_default_root_window(), on_event, this);
      filter_on_ = true;
    }
    grabs_.emplace(hotkey.id(), std::move(grab));
    return {};
  }

  Status unregister_hotkey(const Hotkey& hotkey) override {
    auto it = grabs_.find(hotkey.id());
    if (it == grabs_.end()) return Error{"not registered"};
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return Error{"no X11 display"};
    ungrab(display, it->second);
    grabs_.erase(it);
    return {};
  }

 private:
  struct Grab {
    unsigned keycode;
    unsigned modifiers;
    Hotkey hotkey;
    HotkeyHandler handler;
    bool down = false;
  };

  static ::Window root() { return gdk_x11_get_default_root_xwindow(); }

  static void ungrab(GdkDisplay* display, const Grab& grab) {
    gdk_x11_display_error_trap_push(display);
    for (unsigned lock : kLockStates) {
      XUngrabKey(GDK_DISPLAY_XDISPLAY(display), grab.keycode, grab.modifiers | lock, root());
    }
    // Errors for lock states that were never ours do not matter; popping with a round
    // trip sends the ungrabs now rather than at the next turn of the main loop.
    [[maybe_unused]] int ignored = gdk_x11_display_error_trap_pop(display);
  }

  static GdkFilterReturn on_event(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<X11HotkeyFacility*>(data);
    auto* event = static_cast<XEvent*>(native);
    if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
    bool press = event->type == KeyPress;
    for (auto& [id, grab] : self->grabs_) {
      if (grab.keycode != event->xkey.keycode) continue;
      // The modifiers are often let go before the key: a release ends our press whatever
      // state it carries.
      if (press ? grab.modifiers != (event->xkey.state & kModifierMask) : !grab.down) continue;
      // Holding the key repeats its press without a release in between (detectable
      // auto-repeat): one hold is one press.
      if (press && grab.down) return GDK_FILTER_REMOVE;
      grab.down = press;
      // The handler may replace the hotkey, and with it this entry.
      HotkeyHandler handler = grab.handler;
      Hotkey hotkey = grab.hotkey;
      handler(hotkey, press ? KeyState::Pressed : KeyState::Released);
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }

  std::map<std::uint32_t, Grab> grabs_;
  bool filter_on_ = false;
};

}  // namespace

std::shared_ptr<HotkeyFacility> make_desktop_hotkey_facility() {
  return std::make_shared<X11HotkeyFacility>();
}

}  // namespace lumo::platform
