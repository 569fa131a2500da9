#pragma once
// Accelerator texts as the page records them: modifier names, then one key code,
// joined by "+" ("Control+Alt+KeyZ").
#include <string_view>

#include "platform/hotkeys.h"
#include "shared/result.h"

namespace lumo::bg {

// Accepts exactly the page's form: any of Control, Alt, Shift and Super, then one of
// KeyA-KeyZ, Digit0-Digit9, F1-F12 or Space. Names are case-sensitive and a token may
// not carry spaces.
Result<platform::Hotkey> parse_accelerator(std::string_view text);

}  // namespace lumo::bg
