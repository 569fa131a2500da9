#include <cstdio>
#include <cstdlib>

#include "main/single_instance.h"

// Command-line arguments are ignored.
int main() {
  int code = lumo::program_main();
  // Worker threads are still parked in the runtime's pools: end without running
  // static destructors under them.
  std::fflush(nullptr);
  std::_Exit(code);
}
