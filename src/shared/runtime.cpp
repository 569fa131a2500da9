#include "shared/runtime.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace lumo::runtime {
namespace {

class Pool {
 public:
  // fixed_threads == 0: a pool that starts a thread whenever no thread is idle.
  explicit Pool(unsigned fixed_threads) : fixed_(fixed_threads) {
    for (unsigned i = 0; i < fixed_; ++i) start_thread();
  }

  void push(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    if (!fixed_ && idle_ < queue_.size()) start_thread();
    ready_.notify_one();
  }

 private:
  void start_thread() { std::thread([this] { run(); }).detach(); }

  void run() {
    using namespace std::chrono_literals;
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      // Growing threads leave after a while without work; fixed ones stay.
      bool has_work = fixed_ ? (ready_.wait(lock, [this] { return !queue_.empty(); }), true)
                             : ready_.wait_for(lock, 10s, [this] { return !queue_.empty(); });
      --idle_;
      if (!has_work) return;
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  const unsigned fixed_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  size_t idle_ = 0;
};

// Leaked on purpose: detached threads may still use the pools while the process exits.
Pool& workers() {
  static Pool* pool = new Pool(std::max(2u, std::thread::hardware_concurrency()));
  return *pool;
}

Pool& blocking() {
  static Pool* pool = new Pool(0);
  return *pool;
}

}  // namespace

void spawn(std::function<void()> task) { workers().push(std::move(task)); }
void spawn_blocking(std::function<void()> task) { blocking().push(std::move(task)); }

}  // namespace lumo::runtime
