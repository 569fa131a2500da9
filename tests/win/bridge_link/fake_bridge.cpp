// A bridge that misbehaves on request, for the link's tests. Each request's
// method says what to do:
//   echo   answer `a` as data              pid     answer the process number
//   late   answer `a.value` after `a.ms`   never   answer nothing
//   raw    write `a.out` as it is, with "{id}" replaced by the request number
//          and "{ff}" by the byte 0xFF; then end when `a.exit` is true
//   exit   end at once, answering nothing
//   closeIn  close standard input, answer, and end `a.ms` later
//   line   answer the request line as it arrived      deaf   stop reading, end `a.ms` later
// When LUMO_FAKE_BRIDGE_LOG names a file, the process adds its number to it.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "shared/child_process.h"
#include "shared/json.h"

namespace {

std::mutex out_mutex;

void put(const std::string& bytes) {
  std::lock_guard lock(out_mutex);
  (void)lumo::write_all(STDOUT_FILENO, bytes);
}

void reply(const lumo::Json& id, const lumo::Json& data) {
  put(lumo::Json{{"data", data}, {"id", id}, {"ok", true}}.dump() + "\n");
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
}

void handle(const lumo::Json& request, const std::string& line) {
  const std::string m = request.value("m", "");
  const lumo::Json id = request.value("id", lumo::Json());
  const lumo::Json a = request.value("a", lumo::Json::object());
  const auto ms = std::chrono::milliseconds(a.is_object() ? a.value("ms", 0) : 0);
  if (m == "echo") {
    reply(id, a);
  } else if (m == "line") {
    reply(id, line);
  } else if (m == "pid") {
    reply(id, getpid());
  } else if (m == "late") {
    std::this_thread::sleep_for(ms);
    reply(id, a["value"]);
  } else if (m == "raw") {
    std::string out = a["out"];
    replace_all(out, "{id}", id.dump());
    replace_all(out, "{ff}", "\xff");
    put(out);
    if (a.value("exit", false)) _exit(0);
  } else if (m == "exit") {
    _exit(0);
  }
}

}  // namespace

int main() {
  if (const char* log = getenv("LUMO_FAKE_BRIDGE_LOG")) {
    int fd = open(log, O_WRONLY | O_CREAT | O_APPEND, 0600);
    (void)lumo::write_all(fd, std::to_string(getpid()) + "\n");
    close(fd);
  }
  lumo::read_lines(STDIN_FILENO, [](std::string_view line) {
    lumo::Json request = lumo::Json::parse(line, nullptr, false);
    if (!request.is_object()) return true;
    // These two stop the reading itself, so they run here rather than on a thread.
    const std::string m = request.value("m", "");
    const auto ms = std::chrono::milliseconds(request["a"].value("ms", 0));
    if (m == "deaf") {
      std::this_thread::sleep_for(ms);
      _exit(0);
    }
    if (m == "closeIn") {
      close(STDIN_FILENO);
      reply(request["id"], nullptr);
      std::this_thread::sleep_for(ms);
      _exit(0);
    }
    std::thread(handle, request, std::string(line)).detach();
    return true;
  });
  // Input ended: give requests under way a moment, as a real bridge would.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return 0;
}
