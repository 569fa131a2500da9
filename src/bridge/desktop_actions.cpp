#include "bridge/desktop_actions.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "shared/child_process.h"
#include "shared/utf8.h"

namespace lumo::bridge {
namespace {

using namespace std::chrono_literals;

constexpr const char* kFileManager = "org.freedesktop.FileManager1";

bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Runs a desktop helper and waits a little for its verdict. A helper that is
// still running after that (a file manager or browser started in the
// foreground) counts as success.
Status run_helper(const std::vector<std::string>& argv, std::optional<std::string_view> input,
                  const std::string& what) {
  auto child = spawn_child(argv, {.pipe_stdin = input.has_value()});
  if (!child) return Error{"启动 " + argv[0] + " 失败：" + child.error()};
  if (input) {
    Status written = write_all(child->stdin_fd.get(), *input);
    child->stdin_fd.reset();
    if (!written) return Error{what + "失败：" + written.error()};
  }
  std::optional<int> status = wait_child(child->pid, 5s);
  if (status && *status != 0) {
    return Error{what + "失败：" + argv[0] + " 退出码 " + std::to_string(*status)};
  }
  return Status::success();
}

}  // namespace

std::vector<std::string> clipboard_command() {
  if (env_set("WAYLAND_DISPLAY") && on_path("wl-copy")) return {"wl-copy"};
  if (!env_set("DISPLAY")) return {};
  if (on_path("xclip")) return {"xclip", "-selection", "clipboard", "-in"};
  if (on_path("xsel")) return {"xsel", "--clipboard", "--input"};
  return {};
}

Status copy_to_clipboard(const std::string& text) {
  std::vector<std::string> command = clipboard_command();
  if (command.empty()) {
    return Error{"复制失败：没有可用的剪贴板（需要图形桌面和 xclip、xsel 或 wl-copy）"};
  }
  return run_helper(command, text, "复制");
}

namespace {

// The ShowItems call of org.freedesktop.FileManager1 with the file's URI; an error
// when there is no session bus or the call fails, as it does at once when no file
// manager owns the name or can be started for it.
Status show_in_file_manager(const std::string& path) {
  std::string address =
      env_set("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
  if (address.empty() && env_set("XDG_RUNTIME_DIR")) {
    const std::string socket = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/bus";
    if (::access(socket.c_str(), F_OK) == 0) address = "unix:path=" + socket;
  }
  // GLib would otherwise start a bus of its own for the X session.
  if (address.empty()) return Error{"没有会话总线"};
  GError* error = nullptr;
  auto fail = [&]() -> Status {
    std::string text = error ? error->message : "";
    g_clear_error(&error);
    return Error{text};
  };
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) return fail();
  std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> owned(bus, g_object_unref);
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) return fail();
  const gchar* uris[] = {uri, nullptr};
  // A file manager that is only activatable may take a while to start.
  GVariant* shown = g_dbus_connection_call_sync(
      bus, kFileManager, "/org/freedesktop/FileManager1", kFileManager, "ShowItems",
      g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  g_free(uri);
  if (!shown) return fail();
  g_variant_unref(shown);
  return Status::success();
}

}  // namespace

Status reveal_file(const std::string& path) {
  struct stat st;
  if (path.empty() || path[0] != '/' || ::stat(path.c_str(), &st) != 0) {
    return Error{"文件不存在：" + path_to_text(path)};
  }
  if (show_in_file_manager(path)) return Status::success();
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return run_helper({"xdg-open", folder}, std::nullopt, "打开文件管理器");
}

Status open_web_address(const std::string& url) {
  auto starts_with = [&](std::string_view scheme) {
    if (url.size() <= scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    }
    return true;
  };
  bool plain = true;
  for (unsigned char c : url) plain = plain && c > 0x20 && c != 0x7F;
  if (!plain || !(starts_with("http://") || starts_with("https://"))) {
    return Error{"只能打开 http 或 https 网址：" + url};
  }
  return run_helper({"xdg-open", url}, std::nullopt, "打开网址");
}

}  // namespace lumo::bridge
