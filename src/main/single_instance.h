#pragma once
// One instance per login session: an exclusive flock in the user's runtime folder marks
// the first instance, and a Unix socket beside it carries later starts' requests to show
// the window.
#include <chrono>
#include <functional>
#include <string>

#include "platform/shell.h"
#include "shared/result.h"

namespace lumo {

inline constexpr const char* SINGLE_INSTANCE_MUTEX = "cool.mirel.lumo.client.single";
inline constexpr const char* SHOW_EVENT = "cool.mirel.lumo.client.show";
inline constexpr std::chrono::milliseconds RETRY_INTERVAL{100};
inline constexpr std::chrono::seconds GIVE_UP_AFTER{3};

enum class Instance { First, Later };

// Takes the lock at `lock_path` without blocking, retrying every RETRY_INTERVAL while
// another instance holds it, until more than GIVE_UP_AFTER has passed. The first instance
// keeps the lock until the process ends. A lock file that cannot be opened or is not a
// private plain file of this user's is an error naming it.
Result<Instance> acquire_single_instance(const std::string& lock_path);

// Asks the first instance to show its window; nothing happens when it cannot be reached.
void signal_show(const std::string& socket_path);

// Creates the show socket and a detached thread that shows the main window on the
// main thread for each request. Without a socket no listener runs.
void start_show_listener(platform::AppHandle app);

// The process entry: 0 from a later instance, else the exit code of the event loop.
int program_main();

}  // namespace lumo
