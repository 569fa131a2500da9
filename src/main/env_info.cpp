#include "main/env_info.h"

#include <cstdlib>
#include <optional>

#include "shared/utf8.h"

namespace lumo {
namespace {

// An empty or non-UTF-8 value counts as unset: it cannot travel as JSON text.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// The XDG base-directory rules also ignore relative values.
std::string xdg_dir(const char* name, const char* below_home) {
  auto value = env(name);
  if (value && value->front() == '/') return *value;
  return join_path(home_dir(), below_home);
}

}  // namespace

std::string home_dir() { return env("HOME").value_or("/"); }

std::string support_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

std::string local_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

std::string temp_dir() {
  std::string dir = env("TMPDIR").value_or("/tmp");
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::string join_path(const std::string& base, const std::string& relative) {
  if (base.empty() || base.back() == '/') return base + relative;
  return base + "/" + relative;
}

Json env_info(const std::string& version, bool tray) {
  return Json{{"dev", false},        {"home", home_dir()},       {"local", local_dir()},
              {"platform", "linux"}, {"support", support_dir()}, {"tmp", temp_dir()},
              {"tray", tray},        {"version", version},       {"windir", ""}};
}

}  // namespace lumo
