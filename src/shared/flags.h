#pragma once
// Process-wide behaviour flags: single-byte atomics, written with an exchange and
// read with a load, never guarded by a lock and never read as a consistent pair.
#include <atomic>

namespace lumo::flags {

inline std::atomic<bool> DOCK_ENABLED{true};
inline std::atomic<bool> CLOSE_TO_BACKGROUND{true};
inline std::atomic<bool> QUITTING{false};
inline std::atomic<bool> DIALOG_OPEN{false};
inline std::atomic<bool> ON_TOP{false};
inline std::atomic<bool> DOCKED{false};

static_assert(sizeof(std::atomic<bool>) == 1 && std::atomic<bool>::is_always_lock_free);

}  // namespace lumo::flags
