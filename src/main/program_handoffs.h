#pragma once
// The program's own pieces behind the hand-offs of `native`.
#include "main/handoffs.h"

namespace lumo {

NativeHandoffs program_handoffs();

}  // namespace lumo
