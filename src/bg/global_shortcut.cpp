#include "bg/global_shortcut.h"

#include <string_view>

#include "bg/accelerator.h"

namespace lumo::bg {
namespace {

std::mutex current_shortcut_mutex;
std::optional<platform::Hotkey> CURRENT_SHORTCUT;

// Unicode white space, as a user may type it into the saved settings.
size_t space_length(std::string_view s) {
  static constexpr std::string_view kSpaces[] = {
      " ",      "\t",     "\n",     "\v",     "\f",     "\r",     "\u0085", "\u00A0", "\u1680",
      "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
      "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  for (std::string_view space : kSpaces) {
    if (s.starts_with(space)) return space.size();
  }
  return 0;
}

bool is_blank(std::string_view s) {
  while (!s.empty()) {
    size_t n = space_length(s);
    if (n == 0) return false;
    s.remove_prefix(n);
  }
  return true;
}

}  // namespace

LockedShortcut lock_current_shortcut() {
  return {std::unique_lock(current_shortcut_mutex), CURRENT_SHORTCUT};
}

Status set_global_shortcut(platform::HotkeyFacility& facility, const std::string& accel,
                           platform::HotkeyHandler handler) {
  {
    auto current = lock_current_shortcut();
    if (auto previous = std::exchange(current.hotkey, std::nullopt)) {
      // A failure leaves the old grab behind; the slot is empty either way.
      (void)facility.unregister_hotkey(*previous);
    }
  }
  if (is_blank(accel)) return Status::success();
  auto hotkey = parse_accelerator(accel);
  if (!hotkey) return Error{kBadShortcutPrefix + accel};
  if (!facility.register_hotkey(*hotkey, std::move(handler))) return Error{kShortcutTaken};
  lock_current_shortcut().hotkey = *hotkey;
  return Status::success();
}

}  // namespace lumo::bg
