#pragma once
// The desktop's helpers that the bridge hands work to: the clipboard, the file
// manager and the web browser.
#include <string>
#include <vector>

#include "shared/result.h"

namespace lumo::bridge {

// Puts the text on the clipboard through wl-copy (Wayland), xclip or xsel.
Status copy_to_clipboard(const std::string& text);

// Shows the file, selected, in the file manager that offers
// org.freedesktop.FileManager1 on the session bus; where none does, opens the
// folder that holds it (xdg-open).
Status reveal_file(const std::string& path);

// Opens an http or https address in the default browser; other schemes are refused.
Status open_web_address(const std::string& url);

// The clipboard command for this session, or nothing when none is usable.
std::vector<std::string> clipboard_command();

}  // namespace lumo::bridge
