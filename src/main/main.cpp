#include <cstdio>
#include <cstdlib>

#include "main/single_instance.h"
#include "shared/fd_io.h"

// Command-line arguments are ignored.
int main() {
  lumo::report_oversized_writes_as_errors();
  int code = lumo::program_main();
  // Worker threads are still parked in the runtime's pools: end without running
  // static destructors under them.
  std::fflush(nullptr);
  std::_Exit(code);
}
