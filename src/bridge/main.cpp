// LuMoBridge: answers the program's requests, one JSON line each, on its
// standard input and output. Each request runs on a thread of its own so that a
// slow one never holds up the others; replies go out whole, one line at a time.
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "bridge/bridge_server.h"
#include "bridge/font_activation.h"
#include "shared/child_process.h"

int main() {
  lumo::report_oversized_writes_as_errors();
  lumo::bridge::tidy_session_fonts();
  std::mutex out_mutex;
  std::mutex running_mutex;
  std::condition_variable all_done;
  int running = 0;

  lumo::read_lines(STDIN_FILENO, [&](std::string_view line) {
    {
      std::lock_guard lock(running_mutex);
      ++running;
    }
    std::thread([&, request = std::string(line)] {
      std::string reply = lumo::bridge::answer_line(request) + "\n";
      {
        std::lock_guard lock(out_mutex);
        // A program that stopped reading has gone; there is no one to tell.
        (void)lumo::write_all(STDOUT_FILENO, reply);
      }
      std::lock_guard lock(running_mutex);
      if (--running == 0) all_done.notify_all();
    }).detach();
    return true;
  });

  // The program closed our input: finish what is under way, then end.
  std::unique_lock lock(running_mutex);
  all_done.wait(lock, [&] { return running == 0; });
  return 0;
}
