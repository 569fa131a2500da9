// The hotkey as the running program uses it: the shell's facility, and the main
// window toggled on the main thread.
#include "bg/global_shortcut.h"
#include "win/setup.h"

namespace lumo::bg {
namespace {

// Stands in when the program was built without a facility: nothing can be grabbed.
class NoFacility : public platform::HotkeyFacility {
 public:
  Status register_hotkey(const platform::Hotkey&, platform::HotkeyHandler) override {
    return Error{"no hotkey facility"};
  }
  Status unregister_hotkey(const platform::Hotkey&) override { return Error{"no hotkey facility"}; }
};

}  // namespace

Status set_global_shortcut(platform::AppHandle app, const std::string& accel) {
  NoFacility none;
  auto facility = app->hotkeys();
  // The facility belongs to the application: a weak handle keeps them from owning each other.
  std::weak_ptr<platform::App> weak = app;
  return set_global_shortcut(facility ? *facility : none, accel,
                             [weak](const platform::Hotkey& hotkey, platform::KeyState state) {
                               if (auto app = weak.lock()) on_global_shortcut(app, hotkey, state);
                             });
}

void on_global_shortcut(const platform::AppHandle& app, const platform::Hotkey&,
                        platform::KeyState state) {
  if (state != platform::KeyState::Pressed) return;
  (void)app->post([app] { win::toggle_main_window(app); });
}

}  // namespace lumo::bg
