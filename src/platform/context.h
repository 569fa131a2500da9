#pragma once
// The built-in shell configuration as the shell receives it: identity, windows,
// the page's access to the shell, the default icon and the embedded files.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::platform {

struct WindowConfig {
  std::string label;
  std::string url;  // a path among the embedded files
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  bool shadow = true;
  bool transparent = false;
  bool maximized = false;
  bool fullscreen = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
};

// One capability: the permissions that pages of the application's own origin get
// in the listed windows. Permission names read "<area>:default" for an area's
// default set or "<area>:allow-<operation>" for one operation.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> permissions;
};

// An embedded file: its path from the root of the application's origin and its
// bytes as one brotli stream.
struct EmbeddedFile {
  std::string_view path;
  std::span<const unsigned char> brotli;
};

struct Context {
  std::string identifier;
  std::string product_name;
  std::string version;
  std::vector<WindowConfig> windows;
  bool global_script_object = true;
  std::optional<std::string> content_security_policy;
  bool asset_protocol = true;
  std::vector<Capability> capabilities;
  // The default window icon as PNG images of several square sizes; empty: none.
  std::vector<std::span<const unsigned char>> icon_pngs;
  std::span<const EmbeddedFile> embedded_files;
};

}  // namespace lumo::platform
