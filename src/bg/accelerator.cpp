#include "bg/accelerator.h"

#include <optional>
#include <string>

namespace lumo::bg {
namespace {

using platform::KeyCode;

std::optional<std::uint8_t> modifier_named(std::string_view name) {
  if (name == "Control") return platform::kControl;
  if (name == "Alt") return platform::kAlt;
  if (name == "Shift") return platform::kShift;
  if (name == "Super") return platform::kSuper;
  return std::nullopt;
}

std::optional<KeyCode> key_named(std::string_view name) {
  auto offset = [](KeyCode first, int n) { return KeyCode(int(first) + n); };
  if (name.size() == 4 && name.starts_with("Key") && name[3] >= 'A' && name[3] <= 'Z') {
    return offset(KeyCode::KeyA, name[3] - 'A');
  }
  if (name.size() == 6 && name.starts_with("Digit") && name[5] >= '0' && name[5] <= '9') {
    return offset(KeyCode::Digit0, name[5] - '0');
  }
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F' && name[1] >= '1' && name[1] <= '9') {
    int n = name[1] - '0';
    if (name.size() == 3) {
      if (n != 1 || name[2] < '0' || name[2] > '2') return std::nullopt;
      n = 10 + (name[2] - '0');
    }
    return offset(KeyCode::F1, n - 1);
  }
  if (name == "Space") return KeyCode::Space;
  return std::nullopt;
}

}  // namespace

Result<platform::Hotkey> parse_accelerator(std::string_view text) {
  platform::Hotkey hotkey;
  for (;;) {
    size_t plus = text.find('+');
    std::string_view token = text.substr(0, plus);
    if (token.empty()) return Error{"empty token in accelerator"};
    if (plus == std::string_view::npos) {
      auto key = key_named(token);
      if (!key) return Error{"unknown key " + std::string(token)};
      hotkey.key = *key;
      return hotkey;
    }
    auto modifier = modifier_named(token);
    if (!modifier) return Error{"unknown modifier " + std::string(token)};
    hotkey.modifiers |= *modifier;
    text.remove_prefix(plus + 1);
  }
}

}  // namespace lumo::bg
