#include "win/bridge_link.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "shared/child_process.h"
#include "shared/executable_path.h"
#include "shared/utf8.h"
#include "win/setup.h"

namespace lumo::win {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* TEXT_NOT_STARTED = "小助手没有启动";
constexpr const char* TEXT_NO_RESPONSE = "小助手没有响应，请再试一次。";
constexpr const char* TEXT_TIMED_OUT = "设计软件没有响应（超时）。";
constexpr const char* TEXT_EXITED = "小助手意外退出，请再试一次。";
constexpr const char* TEXT_FAILED = "操作失败";

// Each started process gets its own number, so that the reader of an older
// process can tell its process and its requests from those of a newer one.
using Generation = std::uint64_t;

struct BridgeProcess {
  pid_t pid = -1;
  UniqueFd stdin_fd;
  Generation generation = 0;
};

// One caller's wait for its reply. `generation` names the process the request
// was written to (0 while it is not written yet); it is set under the process
// lock and read by that process's reader after it took the same lock.
struct Waiter {
  std::promise<Json> reply;
  std::atomic<Generation> generation{0};
};

using PendingRequests = std::map<std::uint64_t, std::shared_ptr<Waiter>>;

// Timed, so that a caller queued behind another caller's write to a bridge that
// stopped reading gives up at its own deadline.
struct ProcessSlot {
  std::timed_mutex mutex;
  std::condition_variable_any start_done;
  std::optional<BridgeProcess> process;
  bool starting = false;
};

struct PendingSlot {
  std::mutex mutex;
  std::optional<PendingRequests> requests;
};

struct SettingsSlot {
  std::mutex mutex;
  BridgeSettings settings;
};

// Leaked on purpose: reader threads are detached and may still use the slots
// while the process exits.
ProcessSlot& BRIDGE_PROCESS = *new ProcessSlot;
PendingSlot& PENDING = *new PendingSlot;
std::optional<PendingRequests>& PENDING_REQUESTS = PENDING.requests;
SettingsSlot& SETTINGS = *new SettingsSlot;

std::atomic<std::uint64_t> NEXT_REQUEST_ID{1};
std::atomic<Generation> NEXT_GENERATION{1};

BridgeSettings settings() {
  std::lock_guard lock(SETTINGS.mutex);
  return SETTINGS.settings;
}

std::unique_lock<std::timed_mutex> lock_bridge_process() {
  return std::unique_lock(BRIDGE_PROCESS.mutex);
}

std::unique_lock<std::mutex> lock_pending_requests() { return std::unique_lock(PENDING.mutex); }

void remove_waiter(std::uint64_t id) {
  auto lock = lock_pending_requests();
  if (PENDING_REQUESTS) PENDING_REQUESTS->erase(id);
}

Result<std::string> bridge_executable() {
  std::string configured = settings().executable;
  if (!configured.empty()) return configured;
  auto self = running_executable_path();
  if (!self) return Error{self.error()};
  return (self->parent_path() / BRIDGE_FILE_NAME).string();
}

// The request number of a reply: its `id` when that is a non-negative whole
// number, else 0, which no request has.
std::uint64_t reply_id(const Json& value) {
  if (!value.is_object()) return 0;
  auto it = value.find("id");
  if (it == value.end()) return 0;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  return 0;
}

void route_line(std::string_view line, Generation generation) {
  Json value = Json::parse(line, nullptr, false);
  if (value.is_discarded()) return;
  if (value.is_object() && value.contains("event")) {
    // Emitting never waits for the page, so the slot's lock is held only briefly.
    auto guard = lock_app_handle();
    if (guard.handle) emit_native_event(guard.handle, value);
    return;
  }
  std::uint64_t id = reply_id(value);
  auto lock = lock_pending_requests();
  if (!PENDING_REQUESTS) return;
  auto it = PENDING_REQUESTS->find(id);
  // A process only answers what was written to it.
  if (it == PENDING_REQUESTS->end() || it->second->generation.load() != generation) return;
  it->second->reply.set_value(std::move(value));
  PENDING_REQUESTS->erase(it);
}

void read_bridge_output(int fd, Generation generation) {
  read_lines(fd, [generation](std::string_view line) {
    if (!is_valid_utf8(line)) return false;
    route_line(line, generation);
    return true;
  });
}

// The reader thread of one process: routes its output, then clears what
// belongs to that process alone and reaps it once it has ended by itself.
void bridge_reader_main(UniqueFd stdout_fd, Generation generation, pid_t pid) {
  read_bridge_output(stdout_fd.get(), generation);
  stdout_fd.reset();
  {
    auto lock = lock_bridge_process();
    auto& slot = BRIDGE_PROCESS.process;
    if (slot && slot->generation == generation) slot.reset();
  }
  {
    auto lock = lock_pending_requests();
    if (PENDING_REQUESTS) {
      for (auto it = PENDING_REQUESTS->begin(); it != PENDING_REQUESTS->end();) {
        if (it->second->generation.load() == generation) {
          it->second->reply.set_value(Json{{"error", TEXT_EXITED}, {"ok", false}});
          it = PENDING_REQUESTS->erase(it);
        } else {
          ++it;
        }
      }
    }
  }
  reap_child(pid);
}

Result<Child> spawn_bridge() {
  auto path = bridge_executable();
  if (!path) return Error{path.error()};
  auto child = spawn_child({*path}, {.pipe_stdin = true, .pipe_stdout = true});
  if (!child) return Error{"启动小助手失败（" + *path + "）：" + child.error()};
  // Writes never block past the caller's deadline, whatever the bridge does.
  int flags = ::fcntl(child->stdin_fd.get(), F_GETFL);
  ::fcntl(child->stdin_fd.get(), F_SETFL, flags | O_NONBLOCK);
  return child;
}

}  // namespace

void init_pending_requests() {
  auto lock = lock_pending_requests();
  PENDING_REQUESTS.emplace();
}

Status start_bridge_process() {
  auto lock = lock_bridge_process();
  BRIDGE_PROCESS.start_done.wait(lock, [] { return !BRIDGE_PROCESS.starting; });
  if (BRIDGE_PROCESS.process) return Status::success();
  BRIDGE_PROCESS.starting = true;
  lock.unlock();
  auto started = spawn_bridge();
  lock.lock();
  BRIDGE_PROCESS.starting = false;
  BRIDGE_PROCESS.start_done.notify_all();
  if (!started) return Error{started.error()};
  const Generation generation = NEXT_GENERATION.fetch_add(1);
  BRIDGE_PROCESS.process = BridgeProcess{started->pid, std::move(started->stdin_fd), generation};
  lock.unlock();
  // The reader starts only once the process is in the slot, so that its end
  // always finds its own process there to clear.
  std::thread(bridge_reader_main, std::move(started->stdout_fd), generation, started->pid).detach();
  return Status::success();
}

NativeReply call_bridge(const std::string& m, const Json& a) {
  const auto timeout = bridge_timeout(m);
  const auto write_deadline = Clock::now() + timeout;
  const std::uint64_t id = NEXT_REQUEST_ID.fetch_add(1);

  auto waiter = std::make_shared<Waiter>();
  auto reply = waiter->reply.get_future();
  {
    auto lock = lock_pending_requests();
    if (!PENDING_REQUESTS) PENDING_REQUESTS.emplace();
    (*PENDING_REQUESTS)[id] = waiter;
  }

  std::unique_lock lock(BRIDGE_PROCESS.mutex, write_deadline);
  if (lock.owns_lock() && !BRIDGE_PROCESS.process) {
    lock.unlock();
    if (Status started = start_bridge_process(); !started) {
      remove_waiter(id);
      return Error{started.error()};
    }
    lock.try_lock_until(write_deadline);
  }
  if (!lock.owns_lock()) {
    remove_waiter(id);
    return Error{TEXT_NO_RESPONSE};
  }
  // A text that is not UTF-8 must not end the call with an exception.
  const std::string line =
      Json{{"a", a}, {"id", id}, {"m", m}}.dump(-1, ' ', false, Json::error_handler_t::replace) +
      "\n";
  auto& slot = BRIDGE_PROCESS.process;
  if (!slot) {
    lock.unlock();
    remove_waiter(id);
    return Error{TEXT_NOT_STARTED};
  }
  waiter->generation.store(slot->generation);
  if (!write_all(slot->stdin_fd.get(), line, write_deadline)) {
    slot.reset();
    lock.unlock();
    remove_waiter(id);
    return Error{TEXT_NO_RESPONSE};
  }
  lock.unlock();

  if (reply.wait_until(Clock::now() + timeout) != std::future_status::ready) {
    remove_waiter(id);
    return Error{TEXT_TIMED_OUT};
  }
  Json value = reply.get();
  if (value.is_object() && value.value("ok", Json()) == Json(true)) {
    return value.value("data", Json());
  }
  if (value.is_object() && value.contains("error") && value["error"].is_string()) {
    return Error{value["error"].get<std::string>()};
  }
  return Error{TEXT_FAILED};
}

void emit_native_event(const platform::AppHandle& app, const Json& payload) {
  app->emit(NATIVE_EVENT, payload);
}

std::chrono::milliseconds bridge_timeout(const std::string& m) {
  BridgeSettings s = settings();
  return m == "jsx" || m == "cdr" ? s.script_timeout : s.timeout;
}

void configure_bridge(BridgeSettings settings) {
  std::lock_guard lock(SETTINGS.mutex);
  SETTINGS.settings = std::move(settings);
}

}  // namespace lumo::win
