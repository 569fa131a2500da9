#pragma once
// Wakes a thread that sleeps until something it watches may have changed. Changes
// that come while nobody waits are kept as one: the next wait returns at once.
#include <condition_variable>
#include <mutex>

namespace lumo {

class ChangeSignal {
 public:
  void notify() {
    {
      std::lock_guard lock(mutex_);
      changed_ = true;
    }
    wake_.notify_all();
  }

  // Waits for a change since the last wait returned.
  void wait() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return changed_; });
    changed_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool changed_ = false;
};

}  // namespace lumo
