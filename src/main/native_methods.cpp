#include <sys/stat.h>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "main/args.h"
#include "main/cloud.h"
#include "main/dispatch.h"
#include "main/env_info.h"
#include "main/files.h"
#include "main/handoffs.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "shared/child_process.h"
#include "shared/flags.h"
#include "shared/runtime.h"
#include "shared/utf8.h"

namespace lumo {
namespace {

constexpr const char* kFolderMissing = "文件夹不存在（可能是移动硬盘没插上）";
constexpr const char* kEventLoopEnded = "the event loop has ended";
constexpr const char* kClosedChannel = "receiving on a closed channel";

using Done = std::function<void(NativeReply)>;

struct Call {
  platform::AppHandle app;
  std::string m;
  Json a;
  Done done;
};

std::mutex handoffs_lock;
NativeHandoffs installed_handoffs;

NativeHandoffs handoffs() {
  std::lock_guard lock(handoffs_lock);
  return installed_handoffs;
}

Error unsupported(const std::string& m) { return Error{"不支持的操作：" + m}; }

NativeReply reply_of(const Status& status) {
  if (!status) return Error{status.error()};
  return done_ok();
}

// Work that ends in an exception answers with the runtime's account of it, naming the task.
NativeReply run_task(const char* task, const std::function<NativeReply()>& work) {
  try {
    return work();
  } catch (const std::exception& e) {
    return Error{std::string("task `") + task + "` panicked with message \"" + e.what() + "\""};
  } catch (...) {
    return Error{std::string("task `") + task + "` panicked"};
  }
}

void spawn_blocking_reply(const char* task, std::function<NativeReply()> work, Done done) {
  runtime::spawn_blocking(
      [task, work = std::move(work), done = std::move(done)] { done(run_task(task, work)); });
}

// The answer of work posted to the main thread, given once. A closure that is dropped
// without running (the event loop ended first) answers that its channel closed.
class MainThreadAnswer {
 public:
  explicit MainThreadAnswer(Done done) : done_(std::move(done)) {}
  MainThreadAnswer(const MainThreadAnswer&) = delete;
  MainThreadAnswer& operator=(const MainThreadAnswer&) = delete;
  ~MainThreadAnswer() { send(Error{kClosedChannel}); }

  void send(NativeReply reply) {
    if (!answered_.exchange(true)) done_(std::move(reply));
  }

 private:
  Done done_;
  std::atomic<bool> answered_{false};
};

// The caller's thread is not held meanwhile: `done` runs once the main thread answers.
void on_main_thread(platform::App& app, std::function<NativeReply()> work, Done done) {
  auto answer = std::make_shared<MainThreadAnswer>(std::move(done));
  if (!app.post([answer, work = std::move(work)] { answer->send(work()); })) {
    answer->send(Error{kEventLoopEnded});
  }
}

// Links are followed: a link to a folder is a folder.
bool is_existing_folder(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Each dialog gets a thread of its own; DIALOG_OPEN covers its whole life, preparation
// included, so that a docked window stays put meanwhile.
void run_dialog(Call call, NativeReply (*show)(platform::App& app, const Json& a)) {
  flags::DIALOG_OPEN.exchange(true);
  platform::DESKTOP_CHANGED.notify();
  auto finish = [](const Done& done, NativeReply reply) {
    flags::DIALOG_OPEN.exchange(false);
    platform::DESKTOP_CHANGED.notify();
    done(std::move(reply));
  };
  try {
    std::thread([call, show, finish] {
      finish(call.done, run_task("dialog", [&] { return show(*call.app, call.a); }));
    }).detach();
  } catch (const std::system_error& e) {
    finish(call.done, Error{e.what()});
  }
}

NativeReply optional_path(const std::optional<std::string>& path) {
  return path ? Json(path_to_text(*path)) : Json(nullptr);
}

NativeReply save_dialog(platform::App& app, const Json& a) {
  return optional_path(platform::save_file_dialog(app, arg_str(a, "title"), arg_str(a, "name")));
}

NativeReply open_dialog(platform::App& app, const Json& a) {
  return optional_path(platform::open_file_dialog(app, arg_str(a, "title"), type_list(a)));
}

NativeReply pick_folders(platform::App& app, const Json& a) {
  const auto start = arg_path(a, "dir");
  std::string dir = start && is_existing_folder(*start) ? *start : "";
  Json paths = Json::array();
  for (const std::string& path : platform::pick_folders_dialog(app, arg_str(a, "title"), dir)) {
    paths.push_back(path_to_text(path));
  }
  return paths;
}

void switch_dock(Call call) {
  flags::DOCK_ENABLED.exchange(on_unless_false(call.a));
  platform::DESKTOP_CHANGED.notify();
  call.done(done_ok());
}

void switch_close_to_background(Call call) {
  flags::CLOSE_TO_BACKGROUND.exchange(on_unless_false(call.a));
  call.done(done_ok());
}

void switch_on_top(Call call) {
  flags::ON_TOP.exchange(off_unless_true(call.a));
  auto apply = handoffs().apply_always_on_top;
  if (!apply) return call.done(unsupported(call.m));
  // Whether or not the window exists or the main thread answers, the switch is stored.
  on_main_thread(
      *call.app,
      [app = call.app, apply] {
        if (auto window = app->window(platform::MAIN_WINDOW_LABEL)) apply(*window);
        return done_ok();
      },
      [done = call.done](NativeReply) { done(done_ok()); });
}

void set_theme(Call call) {
  const std::string mode = arg_str(call.a, "mode");
  const platform::Theme theme = mode == "light"  ? platform::Theme::Light
                                : mode == "dark" ? platform::Theme::Dark
                                                 : platform::Theme::FollowSystem;
  on_main_thread(
      *call.app,
      [app = call.app, theme]() -> NativeReply {
        auto window = app->window(platform::MAIN_WINDOW_LABEL);
        return window ? reply_of(window->set_theme(theme)) : done_ok();
      },
      call.done);
}

void set_hotkey(Call call) {
  auto set = handoffs().set_global_shortcut;
  if (!set) return call.done(unsupported(call.m));
  on_main_thread(
      *call.app,
      [app = call.app, accel = arg_str(call.a, "accel"), set] { return reply_of(set(app, accel)); },
      call.done);
}

void open_dir(Call call) {
  const auto folder = arg_path(call.a, "path");
  if (!folder) return call.done(Error{folder.error()});
  if (!is_existing_folder(*folder)) return call.done(Error{kFolderMissing});
  std::string path = *folder;
  // A relative folder named like an option must still reach xdg-open as a path.
  if (path.front() == '-') path = "./" + path;
  call.done(reply_of(start_detached({"xdg-open", path})));
}

void online(Call call) {
  auto run = handoffs().run_online_action;
  if (!run) return call.done(unsupported(call.m));
  spawn_blocking_reply(
      "online_action_task", [run, a = std::move(call.a)] { return run(a); }, call.done);
}

void self_update(Call call) {
  auto install = handoffs().install_update;
  if (!install) return call.done(unsupported(call.m));
  spawn_blocking_reply("self_update_task", install, call.done);
}

void watch_file(Call call) {
  auto watch = handoffs().watch_file;
  if (!watch) return call.done(unsupported(call.m));
  const auto path = arg_path(call.a, "path");
  if (!path) return call.done(Error{path.error()});
  call.done(watch(call.app, *path));
}

void bridge(Call call) {
  auto send = handoffs().call_bridge;
  if (!send) return call.done(unsupported(call.m));
  spawn_blocking_reply(
      "call_bridge", [send, m = std::move(call.m), a = std::move(call.a)] { return send(m, a); },
      call.done);
}

using Method = void (*)(Call call);

const std::unordered_map<std::string, Method>& methods() {
  static const std::unordered_map<std::string, Method> table{
      {"saveDialog", [](Call call) { run_dialog(std::move(call), save_dialog); }},
      {"openDialog", [](Call call) { run_dialog(std::move(call), open_dialog); }},
      {"pickFolders", [](Call call) { run_dialog(std::move(call), pick_folders); }},
      {"info",
       [](Call call) { call.done(env_info(call.app->version(), call.app->tray_icon_shown())); }},
      {"quit",
       [](Call call) {
         flags::QUITTING.exchange(true);
         call.app->exit(0);
         call.done(done_ok());
       }},
      {"dock", switch_dock},
      {"closeToBg", switch_close_to_background},
      {"onTop", switch_on_top},
      {"theme", set_theme},
      {"hotkey", set_hotkey},
      {"openDir", open_dir},
      {"allowDir",
       [](Call call) {
         const auto path = arg_path(call.a, "path");
         call.done(path ? reply_of(call.app->allow_asset_dir(*path)) : Error{path.error()});
       }},
      {"cloudDirs", [](Call call) { call.done(list_cloud_dirs()); }},
      {"openCloud", [](Call call) { call.done(open_cloud_client(arg_str(call.a, "kind"))); }},
      {"online", online},
      {"selfUpdate", self_update},
      {"watchFile", watch_file},
  };
  return table;
}

}  // namespace

void set_native_handoffs(NativeHandoffs handoffs) {
  std::lock_guard lock(handoffs_lock);
  installed_handoffs = std::move(handoffs);
}

void native(platform::AppHandle app, std::string m, Json a, std::function<void(NativeReply)> done) {
  if (FileMethod method = file_method(m)) {
    return spawn_blocking_reply(
        "file_task", [method, a = std::move(a)] { return method(a); }, std::move(done));
  }
  Call call{std::move(app), std::move(m), std::move(a), std::move(done)};
  auto row = methods().find(call.m);
  Method method = row == methods().end() ? bridge : row->second;
  method(std::move(call));
}

}  // namespace lumo
