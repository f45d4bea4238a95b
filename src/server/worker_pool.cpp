#include "server/worker_pool.h"

#include <thread>

namespace orvane::server {

WorkerPool::WorkerPool(std::size_t maxThreads, std::chrono::milliseconds idleExit)
    : maxThreads_(maxThreads == 0 ? 1 : maxThreads), idleExit_(idleExit) {}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(mu_);
  stopping_ = true;
  work_.notify_all();
  ended_.wait(lock, [this] { return threads_ == 0; });
}

void WorkerPool::Post(std::function<void()> job) {
  std::lock_guard lock(mu_);
  jobs_.push_back(std::move(job));
  // A job waiting behind a busy thread would stall another connection's queue for as long
  // as that thread sleeps inside a desktop call, so start a thread unless one is idle.
  if (idle_ >= jobs_.size() || threads_ >= maxThreads_) {
    work_.notify_one();
    return;
  }
  ++threads_;
  std::thread([this] { Loop(); }).detach();
}

std::size_t WorkerPool::Threads() const {
  std::lock_guard lock(mu_);
  return threads_;
}

void WorkerPool::Loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (!jobs_.empty()) {
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;  // whatever the job held is released off the lock
      lock.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    bool woken = work_.wait_for(lock, idleExit_, [this] { return !jobs_.empty() || stopping_; });
    --idle_;
    if (!woken) break;
  }
  --threads_;
  // Notified under the lock: the destructor cannot return before this thread lets go.
  ended_.notify_all();
}

}  // namespace orvane::server
