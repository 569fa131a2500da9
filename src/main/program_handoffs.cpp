#include "main/program_handoffs.h"

#include "bg/global_shortcut.h"
#include "dock/dock.h"
#include "shared/utf8.h"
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
      .watch_file = [](platform::AppHandle app, const std::string& path) -> NativeReply {
        const Json payload = {{"event", "fileChanged"}, {"data", {{"path", path_to_text(path)}}}};
        auto watched = app->watch_file(path, [weak = std::weak_ptr(app), payload] {
          if (auto app = weak.lock()) win::emit_native_event(app, payload);
        });
        if (!watched) return Error{watched.error()};
        return Json(*watched);
      },
  };
}

}  // namespace lumo
