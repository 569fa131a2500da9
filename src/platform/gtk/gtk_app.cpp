#include "platform/gtk/gtk_app.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/file_watch.h"
#include "platform/page_channel.h"
#include "shared/executable_path.h"
#include "shared/os_error.h"
#include "shared/runtime_dir.h"

namespace lumo::platform {

namespace gtk {

namespace {

// How often the page's process measures its own memory (WebKit's default is 30 s).
constexpr double kFootprintPollSeconds = 300;

std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string random_token() {
  std::random_device rd;
  std::string token;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) token += kHex[rd() & 15];
  return token;
}

// The folder that the page's process loads its modules from, or nothing when the program's
// module cannot be offered (the page then reads through the lumo-read: scheme). WebKit loads
// every module of that folder, and the program's own folder may hold others (an install puts
// the program in a shared bin folder), so it is a private folder of the session holding one
// link: to the module beside the program, which an update replaces with the program.
std::optional<std::string> web_extension_folder() {
  namespace fs = std::filesystem;
  static constexpr char kModule[] = "lumo-web-extension.so";
  Result<fs::path> exe = running_executable_path();
  if (!exe) return std::nullopt;
  const fs::path module = exe->parent_path() / kModule;
  std::error_code error;
  if (!fs::is_regular_file(module, error)) return std::nullopt;
  Result<std::string> runtime = user_runtime_dir();
  if (!runtime) return std::nullopt;
  Result<std::string> folder = ensure_private_folder(*runtime + "/lumo-client-web-extensions");
  if (!folder) return std::nullopt;
  // Made aside and renamed over the old link, so that a page starting meanwhile finds one.
  const fs::path link = fs::path(*folder) / kModule;
  const fs::path fresh = fs::path(*folder) / (random_token() + ".link");
  fs::create_symlink(module, fresh, error);
  if (!error) fs::rename(fresh, link, error);
  if (error) {
    fs::remove(fresh, error);
    return std::nullopt;
  }
  return *folder;
}

std::string script_text(std::span<const unsigned char> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

GdkPixbuf* decode_png(std::span<const unsigned char> png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

Icon rgba_icon(GdkPixbuf* source) {
  GdkPixbuf* pixbuf = gdk_pixbuf_add_alpha(source, FALSE, 0, 0, 0);
  Icon icon;
  icon.width = gdk_pixbuf_get_width(pixbuf);
  icon.height = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < icon.height; ++y) {
    icon.rgba.insert(icon.rgba.end(), pixels + y * stride, pixels + y * stride + icon.width * 4);
  }
  g_object_unref(pixbuf);
  return icon;
}

}  // namespace

bool is_app_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  const std::string prefix = std::string(GtkApp::APP_ORIGIN) + "/";
  return uri && std::string_view(uri).starts_with(prefix);
}

// One reply owed to the page. Settled at most once, from any thread; a call that
// is dropped without an answer still settles the page's promise.
struct PendingReply {
  std::weak_ptr<GtkApp> app;
  std::uint64_t id = 0;
  std::atomic<bool> answered{false};

  // The reply is serialised here, off the main thread, which only wraps it.
  void settle(Result<Json> reply) {
    if (answered.exchange(true)) return;
    if (auto a = app.lock()) {
      a->post([a, id = id, ready = page_reply(std::move(reply))]() mutable {
        a->answer(id, std::move(ready));
      });
    }
  }
  ~PendingReply() { settle(Error{"the shell dropped the call without an answer"}); }
};

GtkApp::GtkApp(Context context, Builder&& builder)
    : context_(std::move(context)), builder_(std::move(builder)) {}

Status GtkApp::init() {
  gdk_set_allowed_backends("x11");
  // One garbage-collector marker thread in the page's process: the page's small heap
  // gains nothing from more, and each of them wakes at every collection of a page
  // that otherwise rests. The web process inherits the environment.
  setenv("JSC_numberOfGCMarkers", "1", 0);
  // WebKit's own watch of the system's free memory reads /proc every second or so for
  // the life of the program; the page's process still checks its own footprint.
  setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", 0);
  // The windows' class (WM_CLASS) is the identifier, by which the desktop entry finds them.
  g_set_prgname(context_.identifier.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return Error{std::string("cannot open the X display ") +
                 (display ? display : "(DISPLAY unset)")};
  }
  gdk_set_program_class(context_.identifier.c_str());

  GdkPixbuf* icon_at_32 = nullptr;
  for (std::span<const unsigned char> png : context_.icon_pngs) {
    GdkPixbuf* pixbuf = decode_png(png);
    if (!pixbuf) continue;
    icons_ = g_list_append(icons_, pixbuf);
    // The window and the tray take the icon at the desktop's large-icon size.
    if (gdk_pixbuf_get_width(pixbuf) == 32 || !icon_at_32) icon_at_32 = pixbuf;
  }
  if (icon_at_32) default_icon_ = rgba_icon(icon_at_32);

  token_ = random_token();
  auto scripts = page_scripts();
  global_object_script_ = script_text(scripts.at(0)) + "(" + dump(Json(token_)) + ");";
  test_hooks_script_ = script_text(scripts.at(1));

  // The page keeps nothing in the web view: its state lives in its own files.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  // The page's process measures its footprint by parsing /proc/self/smaps, some thousand
  // mappings costing tens of milliseconds; a page that rests does not grow between reads.
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, kFootprintPollSeconds);
  web_context_ =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                      "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  g_object_unref(data);
  register_schemes(this, web_context_);
  // The page's process loads the program's module for ranged reads.
  if (auto folder = web_extension_folder()) {
    g_signal_connect_data(
        web_context_, "initialize-web-extensions",
        G_CALLBACK(+[](WebKitWebContext* context, gpointer folder) {
          webkit_web_context_set_web_extensions_directory(context, static_cast<char*>(folder));
        }),
        g_strdup(folder->c_str()), +[](gpointer folder, GClosure*) { g_free(folder); },
        GConnectFlags{});
  }

  if (const char* control = std::getenv("LUMO_TEST_CONTROL"); control && *control) {
    start_test_control(control);
    if (test_fd_ < 0)
      return Error{std::string("test control ") + control + ": " + last_os_error_text()};
  }
  return Status::success();
}

WebKitUserContentManager* GtkApp::new_content_manager() {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  const char* app_pages[] = {"lumo://localhost/*", nullptr};
  if (context_.global_script_object) {
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "lumo",
                                                                           nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::lumo",
                     G_CALLBACK(on_script_message), this);
    WebKitUserScript* script =
        webkit_user_script_new(global_object_script_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, app_pages, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
  if (test_fd_ >= 0) {
    webkit_user_content_manager_register_script_message_handler(manager, "lumoTest");
    g_signal_connect(
        manager, "script-message-received::lumoTest",
        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
          char* url = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
          static_cast<GtkApp*>(self)->page_dom_ready(url ? url : "");
          g_free(url);
        }),
        this);
    WebKitUserScript* script =
        webkit_user_script_new(test_hooks_script_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
  return manager;
}

int GtkApp::run() {
  g_idle_add(on_loop_ready, this);
  gtk_main();
  {
    std::lock_guard lock(post_mutex_);
    loop_ended_ = true;
    posted_.clear();
  }
  return exit_code_.load();
}

gboolean GtkApp::on_loop_ready(gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  app->create_windows();
  if (app->builder_.setup_) {
    Status status = app->builder_.setup_(app->shared_from_this());
    if (!status) {
      std::fprintf(stderr, "error while setting up the application: %s\n", status.error().c_str());
      app->exit_code_ = 101;
      gtk_main_quit();
    }
  }
  return G_SOURCE_REMOVE;
}

void GtkApp::create_windows() {
  for (const WindowConfig& config : context_.windows) {
    windows_[config.label] = std::make_shared<GtkShellWindow>(this, config);
  }
}

std::shared_ptr<Window> GtkApp::window(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

bool GtkApp::post(std::function<void()> task) {
  std::lock_guard lock(post_mutex_);
  if (loop_ended_) return false;
  posted_.push_back(std::move(task));
  // One idle source drains the queue, so closures run in the order they came.
  if (posted_.size() == 1) g_idle_add_full(G_PRIORITY_DEFAULT, drain_posted, this, nullptr);
  return true;
}

gboolean GtkApp::drain_posted(gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(app->post_mutex_);
    tasks.swap(app->posted_);
  }
  for (auto& task : tasks) task();
  return G_SOURCE_REMOVE;
}

void GtkApp::emit(const std::string& event, const Json& payload) {
  std::string script = "window.__LUMO_EMIT__ && window.__LUMO_EMIT__(" + dump(Json(event)) + "," +
                       dump(payload) + ")";
  post([self = shared_from_this(), script = std::move(script)] {
    for (auto& [label, window] : self->windows_) {
      if (!window->view() || !is_app_page(window->view())) continue;
      webkit_web_view_evaluate_javascript(window->view(), script.c_str(), -1, nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }
  });
}

void GtkApp::exit(int code) {
  exit_code_ = code;
  post([] { gtk_main_quit(); });
}

Status GtkApp::allow_asset_dir(const std::string& path) {
  if (!context_.asset_protocol) return Error{"the asset protocol is off"};
  return asset_scope_.allow(path);
}

std::optional<Icon> GtkApp::default_icon() const { return default_icon_; }

Result<bool> GtkApp::watch_file(const std::string& path, std::function<void()> changed) {
  // A monitor of a link hears of the link, not of the file it points to: the caller keeps
  // looking at such a file itself, as on a network file system.
  std::error_code error_code;
  if (std::filesystem::is_symlink(path, error_code) || !reports_changes(path)) return false;
  std::lock_guard lock(watch_mutex_);
  if (file_monitors_.contains(path)) return true;
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  // Created on any thread, the monitor reports in the main context, which no other thread runs.
  GFileMonitor* monitor = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
  g_object_unref(file);
  if (!monitor) {
    std::string text = error ? error->message : "cannot watch " + path;
    if (error) g_error_free(error);
    return Error{text};
  }
  using Changed = std::function<void()>;
  g_signal_connect_data(
      monitor, "changed",
      G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer callback) {
        (*static_cast<Changed*>(callback))();
      }),
      new Changed(std::move(changed)),
      +[](gpointer callback, GClosure*) { delete static_cast<Changed*>(callback); },
      GConnectFlags{});
  file_monitors_[path] = monitor;
  return true;
}

bool GtkApp::close_prevented() {
  bool prevented = false;
  for (auto& handler : builder_.window_events_) {
    prevented = handler(shared_from_this(), WindowEvent::CloseRequested) || prevented;
  }
  return prevented;
}

void GtkApp::window_destroyed(const std::string& label) {
  // The window object may outlive the erase while a caller still holds it.
  auto keep = windows_.extract(label);
  if (windows_.empty()) exit(0);
}

gboolean GtkApp::on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                   WebKitScriptMessageReply* reply, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  const std::uint64_t id = app->next_reply_id_++;
  app->replies_[id] = {webkit_script_message_reply_ref(reply),
                       JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
  auto pending = std::make_shared<PendingReply>();
  pending->app = app->weak_from_this();
  pending->id = id;
  if (!jsc_value_is_string(value)) {
    pending->settle(Error{"shell: malformed page message"});
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  app->handle_page_message(manager, text, pending);
  g_free(text);
  return TRUE;
}

void GtkApp::handle_page_message(WebKitUserContentManager* manager, const std::string& text,
                                 std::shared_ptr<PendingReply> pending) {
  std::shared_ptr<GtkShellWindow> window;
  for (auto& [label, w] : windows_) {
    if (w->view() && webkit_web_view_get_user_content_manager(w->view()) == manager) window = w;
  }
  // Only pages of the application's own origin reach the shell at all.
  if (!window || !is_app_page(window->view())) {
    return pending->settle(Error{"shell: the page may not use the shell"});
  }
  Result<PageMessage> message = parse_page_message(text, token_);
  if (!message) return pending->settle(Error{message.error()});

  if (auto* call = std::get_if<InvokeMessage>(&*message)) {
    std::string command = call->command;
    Invoke invoke{
        .command = call->command,
        .args = std::move(call->args),
        .resolve = [pending](Json value) { pending->settle(std::move(value)); },
        .reject = [pending](std::string error) { pending->settle(Error{std::move(error)}); },
    };
    if (!builder_.invoke_ || !builder_.invoke_(shared_from_this(), std::move(invoke))) {
      pending->settle(Error{command_not_found(command)});
    }
    return;
  }
  const std::string& op = std::get<WindowOpMessage>(*message).op;
  Status allowed = check_window_op(context_.capabilities, window->label(), op);
  Status done = allowed ? window->page_window_op(op) : allowed;
  pending->settle(done ? Result<Json>(Json()) : Result<Json>(Error{done.error()}));
}

void GtkApp::answer(std::uint64_t id, PageReply ready) {
  auto it = replies_.find(id);
  if (it == replies_.end()) return;
  auto [reply, context] = it->second;
  replies_.erase(it);
  // The envelope {ok, json, text} that the global object unwraps. JSON text crosses as
  // a string that the page parses: built as objects here, it would be parsed on the main
  // thread and then copied over to the page object by object, which costs several times
  // as much for a large listing.
  GBytes* bytes = g_bytes_new_static(ready.text.data(), ready.text.size());
  JSCValue* text = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  JSCValue* ok = jsc_value_new_boolean(context, ready.ok);
  JSCValue* json = jsc_value_new_boolean(context, ready.json);
  JSCValue* envelope = jsc_value_new_object(context, nullptr, nullptr);
  jsc_value_object_set_property(envelope, "ok", ok);
  jsc_value_object_set_property(envelope, "json", json);
  jsc_value_object_set_property(envelope, "text", text);
  webkit_script_message_reply_return_value(reply, envelope);
  g_object_unref(envelope);
  g_object_unref(json);
  g_object_unref(ok);
  g_object_unref(text);
  webkit_script_message_reply_unref(reply);
  g_object_unref(context);
}

// The test switch: LUMO_TEST_CONTROL names a Unix socket of the test harness.
// The shell connects to it, reports the page's DOMContentLoaded, and answers
// request lines that run script in the page or emit events.
void GtkApp::start_test_control(const std::string& socket_path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof(addr.sun_path)) {
    errno = ENAMETOOLONG;
    return;
  }
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return;
  }
  test_fd_ = fd;
  std::thread([self = shared_from_this(), fd] {
    std::string buffer;
    char chunk[4096];
    for (;;) {
      ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      buffer.append(chunk, n);
      for (size_t end; (end = buffer.find('\n')) != std::string::npos;) {
        std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 1);
        self->post([self, line] { self->test_request(line); });
      }
    }
  }).detach();
}

void GtkApp::test_reply(const Json& reply) {
  std::string line = dump(reply) + "\n";
  for (size_t sent = 0; sent < line.size();) {
    ssize_t n = send(test_fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += n;
  }
}

void GtkApp::page_dom_ready(const std::string& url) {
  test_reply({{"event", "dom-content-loaded"}, {"url", url}});
}

void GtkApp::test_request(const std::string& line) {
  Json request = Json::parse(line, nullptr, false);
  Json id = request.is_object() ? request.value("id", Json()) : Json();
  if (request.is_object() && request.contains("emit")) {
    const Json& e = request["emit"];
    emit(e.value("event", ""), e.value("payload", Json()));
    return test_reply({{"id", id}, {"ok", true}});
  }
  if (!request.is_object() || !request.contains("js") || !request["js"].is_string()) {
    return test_reply({{"id", id}, {"ok", false}, {"error", "bad test request"}});
  }
  auto it = windows_.find(MAIN_WINDOW_LABEL);
  if (it == windows_.end() || !it->second->view()) {
    return test_reply({{"id", id}, {"ok", false}, {"error", "no window main"}});
  }
  struct Call {
    std::shared_ptr<GtkApp> app;
    Json id;
  };
  std::string body = request["js"];
  webkit_web_view_call_async_javascript_function(
      it->second->view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          call->app->test_reply({{"id", call->id}, {"ok", false}, {"error", error->message}});
          g_error_free(error);
          return;
        }
        char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        Json page_value = json ? parse_page_json(json) : Json();
        g_free(json);
        if (page_value.is_discarded()) {
          call->app->test_reply(
              {{"id", call->id}, {"ok", false}, {"error", "the page's value is not JSON"}});
        } else {
          call->app->test_reply({{"id", call->id}, {"ok", true}, {"value", std::move(page_value)}});
        }
        g_object_unref(value);
      },
      new Call{shared_from_this(), id});
}

}  // namespace gtk

Result<std::unique_ptr<Runner>> Builder::build(Context context) {
  auto app = std::make_shared<gtk::GtkApp>(std::move(context), std::move(*this));
  if (Status status = app->init(); !status) return Error{status.error()};
  struct GtkRunner : Runner {
    std::shared_ptr<gtk::GtkApp> app;
    int run() override { return app->run(); }
  };
  auto runner = std::make_unique<GtkRunner>();
  runner->app = std::move(app);
  return std::unique_ptr<Runner>(std::move(runner));
}

}  // namespace lumo::platform
