#include "main/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "bridge/font_activation.h"
#include "config/shell_config.h"
#include "main/dispatch.h"
#include "main/env_info.h"
#include "main/program_handoffs.h"
#include "platform/dialogs.h"
#include "platform/hotkeys.h"
#include "shared/fd_io.h"
#include "shared/os_error.h"
#include "shared/runtime_dir.h"
#include "win/setup.h"

namespace lumo {

namespace {

Result<sockaddr_un> unix_address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) return Error{"socket path too long: " + path};
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

void show_main_window_on_request(platform::AppHandle app) { win::show_main_window(app); }

void wait_for_show_requests(platform::AppHandle app, int listener) {
  // Requests that arrive while one show is still queued fold into it.
  auto queued = std::make_shared<std::atomic<bool>>(false);
  for (;;) {
    int conn = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    ucred peer{};
    socklen_t len = sizeof(peer);
    bool same_user =
        getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == geteuid();
    close(conn);
    if (!same_user || queued->exchange(true)) continue;
    app->post([app, queued] {
      queued->store(false);
      show_main_window_on_request(app);
    });
  }
}

std::string in_session_dir(const char* name) {
  Result<std::string> dir = user_runtime_dir();
  return dir ? *dir + "/" + name : std::string();
}

// The lock file, opened without following a link and checked on its descriptor: a regular
// file of this user's that only this user may open. Anything else at its name (a folder, a
// FIFO, a link, another user's file) is an error naming it: no instance could ever hold it,
// and counting it as held would end every start without a word.
Result<UniqueFd> open_lock_file(const std::string& path) {
  const std::string not_ours = path + ": 不是当前用户自己的普通文件";
  UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    if (errno == ELOOP || errno == EISDIR) return Error{not_ours};
    return Error{path + ": " + last_os_error_text()};
  }
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return Error{path + ": " + last_os_error_text()};
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) return Error{not_ours};
  if ((st.st_mode & 077) != 0 && fchmod(fd.get(), 0600) != 0) {
    return Error{path + ": " + last_os_error_text()};
  }
  return fd;
}

int start_failed(const std::string& error) {
  std::fprintf(stderr, "栖墨启动失败: %s\n", error.c_str());
  platform::show_start_failure("栖墨启动失败", error);
  return 101;
}

}  // namespace

Result<Instance> acquire_single_instance(const std::string& lock_path) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    Result<UniqueFd> fd = open_lock_file(lock_path);
    if (!fd) return Error{fd.error()};
    if (flock(fd->get(), LOCK_EX | LOCK_NB) == 0) {
      // The descriptor stays open for the life of the process: the lock is the marker.
      (void)fd->release();
      return Instance::First;
    }
    if (errno != EWOULDBLOCK && errno != EINTR)
      return Error{lock_path + ": " + last_os_error_text()};
    if (std::chrono::steady_clock::now() - start > GIVE_UP_AFTER) return Instance::Later;
    std::this_thread::sleep_for(RETRY_INTERVAL);
  }
}

void signal_show(const std::string& socket_path) {
  Result<sockaddr_un> addr = unix_address(socket_path);
  if (!addr) return;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  (void)connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr));
  close(fd);
}

void start_show_listener(platform::AppHandle app) {
  std::string path = in_session_dir(SHOW_EVENT);
  Result<sockaddr_un> addr = unix_address(path);
  if (path.empty() || !addr) return;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // Only the first instance gets here, so a socket left at the path is stale.
  unlink(path.c_str());
  // The socket file takes the mode of its descriptor at bind (less the umask), so it is
  // never open to others, not even for the moment a chmod by path would take.
  if (fchmod(fd, 0600) != 0 ||
      bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0 ||
      listen(fd, 8) != 0) {
    close(fd);
    return;
  }
  std::thread(wait_for_show_requests, std::move(app), fd).detach();
}

int program_main() {
  // Without a private folder for the lock, any other user could hold every start back.
  Result<std::string> dir = user_runtime_dir();
  if (!dir) return start_failed(dir.error());
  Result<Instance> instance = acquire_single_instance(*dir + "/" + SINGLE_INSTANCE_MUTEX);
  if (!instance) return start_failed(instance.error());
  if (*instance == Instance::Later) {
    signal_show(*dir + "/" + SHOW_EVENT);
    return 0;
  }

  // Before the page can log anything: a folder another user holds sends the log to `dir`.
  if (Status log_folder = prepare_page_log_folder(); !log_folder) {
    std::fprintf(stderr, "栖墨：网页日志改写在 %s/%s 里：%s\n", dir->c_str(), PAGE_LOG_FOLDER,
                 log_folder.error().c_str());
  }
  bridge::remove_odd_fontconfig_file();
  set_native_handoffs(program_handoffs());
  platform::Builder builder;
  builder.hotkey_facility(platform::make_desktop_hotkey_facility())
      .set_invoke_handler(handle_invoke)
      .set_setup_hook(win::setup_app)
      .add_window_event_handler(win::on_window_event);
  auto runner = builder.build(config::shell_context());
  if (!runner) return start_failed(runner.error());
  return (*runner)->run();
}

}  // namespace lumo
