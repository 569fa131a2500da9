#include "main/program_handoffs.h"

#include "bg/global_shortcut.h"
#include "dock/dock.h"
#include "updater/install.h"
#include "updater/online.h"
#include "win/bridge_link.h"

namespace lumo {

NativeHandoffs program_handoffs() {
  return {
      .call_bridge = win::call_bridge,
      .set_global_shortcut =
          [](platform::AppHandle app, const std::string& accel) {
            return bg::set_global_shortcut(std::move(app), accel);
          },
      .apply_always_on_top = [](platform::Window& window) { dock::apply_always_on_top(window); },
      .run_online_action = [](const Json& a) { return updater::run_online_action(a); },
      .install_update = [] { return updater::install_update(); },
  };
}

}  // namespace lumo
