#pragma once
// The GTK 3 + WebKitGTK 4.1 backend of the shell. Only files in this folder
// include toolkit headers.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/asset_scope.h"
#include "platform/page_channel.h"
#include "platform/shell.h"

namespace lumo::platform::gtk {

class GtkApp;

class GtkShellWindow : public Window {
 public:
  GtkShellWindow(GtkApp* app, const WindowConfig& config);
  ~GtkShellWindow() override;

  Status show() override;
  Status hide() override;
  Status minimize() override;
  Status unminimize() override;
  Status set_focus() override;
  Result<bool> is_visible() override;
  Result<bool> is_minimized() override;
  Result<bool> is_foreground() override;
  Status set_decorations(bool on) override;
  Status set_shadow(bool on) override;
  Status set_theme(Theme theme) override;
  Status set_always_on_top(bool on) override;

  // The page's own window operations, named as the page sends them.
  Status page_window_op(const std::string& op);

  // Puts the window's top-left corner (frame included) at a place in logical root
  // coordinates. Window managers refuse to move a window mostly off screen, so at a
  // place that is not wholly on screen the window leaves their hands until it is
  // placed on screen again.
  void place(int x, int y);
  // The window's outer rectangle, frame included, in device pixels of the root window.
  std::optional<GdkRectangle> frame_rect() const;

  const std::string& label() const { return label_; }
  WebKitWebView* view() const { return view_; }
  GtkWindow* gtk_window() const { return window_; }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_map(GtkWidget* widget, GdkEvent*, gpointer self);
  static void on_page_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                    gpointer self);
  Status alive() const;
  // Grips along the edges and in the corners that start a resize by the pointer.
  GtkWidget* with_resize_grips(GtkWidget* content);
  bool on_screen(int x, int y, double share) const;
  void place(int x, int y, bool managed);
  bool has_input_focus() const;
  void show_grips();
  void set_managed(bool managed);
  void wait_until_released() const;
  void show_kept_above();

  struct Place {
    int x, y;
  };

  GtkApp* app_;
  std::string label_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::vector<GtkWidget*> grips_;
  // Where the window was when it was last hidden: it comes back there.
  std::optional<Place> hidden_at_;
  // Placed off screen, out of the window manager's hands (override-redirect).
  bool unmanaged_ = false;
  bool keep_above_ = false;
  // Remapped out of the window manager's hands with the keyboard: it takes it again.
  bool refocus_on_map_ = false;
  // When the page was last loaded again after its process ended (g_get_monotonic_time).
  std::deque<gint64> page_reloads_;
};

class GtkApp : public App, public std::enable_shared_from_this<GtkApp> {
 public:
  GtkApp(Context context, Builder&& builder);

  // App
  std::shared_ptr<Window> window(const std::string& label) override;
  bool post(std::function<void()> task) override;
  void emit(const std::string& event, const Json& payload) override;
  void exit(int code) override;
  Status allow_asset_dir(const std::string& path) override;
  Status create_tray(TraySpec spec) override;
  bool tray_icon_shown() const override { return tray_icon_shown_.load(); }
  std::optional<Icon> default_icon() const override;
  std::string version() const override { return context_.version; }
  std::shared_ptr<HotkeyFacility> hotkeys() const override { return builder_.hotkeys_; }
  Result<bool> watch_file(const std::string& path, std::function<void()> changed) override;

  // Backend
  Status init();
  int run();
  WebKitWebContext* web_context() const { return web_context_; }
  WebKitUserContentManager* new_content_manager();
  const Context& context() const { return context_; }
  const AssetScope& asset_scope() const { return asset_scope_; }
  GList* icon_list() const { return icons_; }
  // The window-event listeners' verdict on a close request: true prevents it.
  bool close_prevented();
  void window_destroyed(const std::string& label);
  // Test switch: reports the page's DOM readiness to the harness.
  void page_dom_ready(const std::string& url);

  static constexpr const char* APP_SCHEME = "lumo";
  static constexpr const char* ASSET_SCHEME = "lumo-asset";
  static constexpr const char* READ_SCHEME = "lumo-read";
  static constexpr const char* APP_ORIGIN = "lumo://localhost";

 private:
  static gboolean drain_posted(gpointer self);
  static gboolean on_loop_ready(gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  void handle_page_message(WebKitUserContentManager* manager, const std::string& text,
                           std::shared_ptr<struct PendingReply> pending);
  void create_windows();
  void answer(std::uint64_t id, PageReply ready);
  void start_test_control(const std::string& socket_path);
  void test_request(const std::string& line);
  void test_reply(const Json& reply);

  friend struct PendingReply;

  Context context_;
  Builder builder_;
  AssetScope asset_scope_;
  std::string token_;
  std::string global_object_script_;
  std::string test_hooks_script_;
  WebKitWebContext* web_context_ = nullptr;
  GList* icons_ = nullptr;  // GdkPixbuf*, every size of the default icon
  std::optional<Icon> default_icon_;
  std::map<std::string, std::shared_ptr<GtkShellWindow>> windows_;
  std::vector<GObject*> trays_;
  // Whether a tray has embedded the icon; written on the main thread as trays come and go.
  std::atomic<bool> tray_icon_shown_{false};

  std::mutex post_mutex_;
  std::deque<std::function<void()>> posted_;
  bool loop_ended_ = false;
  std::atomic<int> exit_code_{0};

  // Replies owed to the page, by id; main thread only.
  std::uint64_t next_reply_id_ = 1;
  std::map<std::uint64_t, std::pair<WebKitScriptMessageReply*, JSCContext*>> replies_;

  int test_fd_ = -1;

  // Watched files by path; their monitors live as long as the program.
  std::mutex watch_mutex_;
  std::map<std::string, GFileMonitor*> file_monitors_;
};

// The shell's page scripts, embedded at build time: the global object, then the
// test hooks.
std::vector<std::span<const unsigned char>> page_scripts();

// Whether the view shows a page of the application's own origin.
bool is_app_page(WebKitWebView* view);

// Registers the application, asset and ranged-read schemes on the web context.
void register_schemes(GtkApp* app, WebKitWebContext* context);

}  // namespace lumo::platform::gtk
