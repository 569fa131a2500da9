/*
 * Stands in for the desktop's hotkey facility in tests. It logs each register and unregister call
 * by combination id in `calls`, refuses a combination held elsewhere or already grabbed, and keeps
 * each grab's handler so a test can fire it.
 */
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/hotkeys.h"

namespace lumo::bg::testing {

// A desktop where some combinations are held by other programs.
class FakeFacility : public platform::HotkeyFacility {
 public:
  std::set<std::uint32_t> held_elsewhere;
  bool unregister_fails = false;
  std::map<std::uint32_t, platform::HotkeyHandler> grabbed;
  std::vector<std::string> calls;

  Status register_hotkey(const platform::Hotkey& hotkey, platform::HotkeyHandler handler) override {
    calls.push_back("register " + std::to_string(hotkey.id()));
    if (held_elsewhere.contains(hotkey.id()) || grabbed.contains(hotkey.id())) {
      return Error{"BadAccess"};
    }
    grabbed[hotkey.id()] = std::move(handler);
    return {};
  }
  Status unregister_hotkey(const platform::Hotkey& hotkey) override {
    calls.push_back("unregister " + std::to_string(hotkey.id()));
    // With `unregister_fails` set, the short-circuit skips the erase, so the grab stays in
    // `grabbed` while the call reports failure.
    if (unregister_fails || !grabbed.erase(hotkey.id())) return Error{"not grabbed"};
    return {};
  }
};

}  // namespace lumo::bg::testing
