#pragma once
// The user's folders as the environment names them, read afresh at every call, and
// `EnvInfo`, the reply of `info`.
#include <string>

#include "shared/json.h"
#include "shared/result.h"

namespace lumo {

// The folders are paths (bytes); `info` gives them to the page through path_to_text.
// The user's home folder (user_home_dir); "/" when there is none.
std::string home_dir();
// $XDG_CONFIG_HOME when it is an absolute path; else <home>/.config.
std::string support_dir();
// $XDG_DATA_HOME when it is an absolute path; else <home>/.local/share.
std::string local_dir();
// $TMPDIR when it is an absolute path; else /tmp. Always ends in "/".
std::string temp_dir();

// The page log's folder in the temporary folder: `<tmp>lumo-client/web.log`.
inline constexpr const char* PAGE_LOG_FOLDER = "lumo-client";

// The temporary folder that `info` gives the page, whose only use of it is its log:
// temp_dir(), unless another user holds its PAGE_LOG_FOLDER (or it is no folder, or a link),
// then the user's private runtime folder, with a trailing "/".
std::string page_temp_dir();

// Makes the page log's folder in the temporary folder private to this user (created 0700,
// checked on its descriptor: this user's, not a link, nobody else may enter), so that
// nobody else can read the log or plant anything in its way.
Status prepare_page_log_folder();

// `relative` below `base` with one "/" between them; `relative` alone when `base` is empty.
std::string join_path(const std::string& base, const std::string& relative);

// `tray`: whether a tray shows the tray icon, so that closing the window hides it there
// rather than minimising it.
Json env_info(const std::string& version, bool tray);

}  // namespace lumo
