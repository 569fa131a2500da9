#pragma once
// The program's small asynchronous runtime: a fixed set of worker threads for the
// page's calls, and a pool for work that blocks (files, processes, network, the
// bridge), which grows whenever all of its threads are busy so that one slow job
// never holds up another. Tasks never run on the main thread.
#include <functional>

namespace lumo::runtime {

void spawn(std::function<void()> task);
void spawn_blocking(std::function<void()> task);

}  // namespace lumo::runtime
