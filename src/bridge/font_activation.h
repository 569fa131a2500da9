#pragma once
// Temporary font activation through fontconfig: links to the activated files in a
// folder of the login session, which a file of the user's fontconfig/conf.d
// lists. The session folder is emptied at log-off, so the activation ends there.
#include <string>

#include "shared/json.h"
#include "shared/result.h"

namespace lumo::bridge {

// The folder holding the links: lumo-fonts in the user's runtime folder. Created
// private (0700); refused when it exists but is not ours alone.
Result<std::string> session_font_folder();

// The user's fontconfig file that lists the session folder.
std::string session_fontconfig_file();

// Before the toolkit starts in the program: anything but a plain file at the fontconfig file's
// name (a FIFO, a device, a link, an empty folder) goes, not followed. fontconfig reads the
// name at its start and would wait on a FIFO for ever; the program owns the name and writes
// it whole by renaming, so nothing of the user's is there.
void remove_odd_fontconfig_file();

// At the bridge's start: the fontconfig file, when there is one, lists this
// session's folder and no other; links left in earlier boots' folders go.
void tidy_session_fonts();

// `paths`: an array of font file paths in the text of path_to_text. One
// FontOnResult (`error`, `ok`, `path`) per entry, in order. Files that fontconfig
// lists already are left as they are and reported ok.
Result<Json> activate_fonts(const Json& paths);
Result<Json> deactivate_fonts(const Json& paths);

}  // namespace lumo::bridge
