#include "server/worker_pool.h"

#include <thread>

namespace orvane::server {

namespace {
// The pool whose thread this is, if any.
thread_local const WorkerPool* threadOf = nullptr;
// The pool whose timer callback this thread is running, if any.
thread_local const WorkerPool* firingIn = nullptr;
}  // namespace

std::optional<WorkerPool::TimerId> WorkerPool::TimerHost::RunAt(TimePoint at, std::function<void()> fire) {
  std::lock_guard lock(mu_);
  if (pool_ == nullptr) return std::nullopt;
  return pool_->RunAt(at, std::move(fire));
}

void WorkerPool::TimerHost::Cancel(const TimerId& id) {
  std::lock_guard lock(mu_);
  if (pool_ != nullptr) pool_->Cancel(id);
}

WorkerPool::WorkerPool(std::size_t maxThreads, std::chrono::milliseconds idleExit)
    : maxThreads_(maxThreads == 0 ? 1 : maxThreads), idleExit_(idleExit) {
  host_->pool_ = this;
}

WorkerPool::~WorkerPool() {
  {
    // Waits for a timer being armed or cancelled through the host right now.
    std::lock_guard hostLock(host_->mu_);
    host_->pool_ = nullptr;
  }
  std::unique_lock lock(mu_);
  stopping_ = true;
  timers_.clear();
  work_.notify_all();
  clock_.notify_all();
  ended_.wait(lock, [this] { return threads_ == 0; });
}

void WorkerPool::StartThreadLocked() {
  ++threads_;
  std::thread([this] { Loop(); }).detach();
}

void WorkerPool::Post(std::function<void()> job) {
  std::lock_guard lock(mu_);
  jobs_.push_back(std::move(job));
  // Posted by a timer's callback: this thread runs it as soon as the callback returns.
  if (firingIn == this) return;
  if (idle_ >= jobs_.size()) {
    work_.notify_one();
    return;
  }
  // A job waiting behind a busy thread would stall another connection's queue for as long
  // as that thread sleeps inside a desktop call, so start a thread unless one is idle; the
  // timekeeper is taken only when no more may start, so that it keeps the ticks on time.
  if (threads_ < maxThreads_) {
    StartThreadLocked();
  } else if (timekeeper_) {
    clock_.notify_one();
  }
}

WorkerPool::TimerId WorkerPool::RunAt(TimePoint at, std::function<void()> fire) {
  std::lock_guard lock(mu_);
  TimerId id{at, nextTimer_++};
  timers_.emplace(id, std::move(fire));
  if (timekeeper_) {
    if (at < timekeeperWakes_) clock_.notify_one();
  } else if (threadOf == this) {
    // This thread waits for it once its callback or job returns. Only a queue's own worker
    // arms its timer on the pool, so a job that runs long delays only its own tick, which
    // would find it busy anyway.
  } else if (idle_ > 0) {
    work_.notify_one();  // an idle thread becomes the timekeeper
  } else if (threads_ < maxThreads_) {
    StartThreadLocked();
  }
  return id;
}

bool WorkerPool::Cancel(const TimerId& id) {
  std::lock_guard lock(mu_);
  return timers_.erase(id) > 0;
}

std::size_t WorkerPool::Threads() const {
  std::lock_guard lock(mu_);
  return threads_;
}

bool WorkerPool::RunDueTimer(std::unique_lock<std::mutex>& lock) {
  if (timers_.empty() || timers_.begin()->first.first > std::chrono::steady_clock::now()) return false;
  auto fire = std::move(timers_.begin()->second);
  timers_.erase(timers_.begin());
  lock.unlock();
  firingIn = this;
  fire();
  firingIn = nullptr;
  fire = nullptr;
  lock.lock();
  return true;
}

void WorkerPool::Loop() {
  threadOf = this;
  std::unique_lock lock(mu_);
  for (;;) {
    if (RunDueTimer(lock)) continue;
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
    if (!timers_.empty() && !timekeeper_) {
      timekeeper_ = true;
      timekeeperWakes_ = timers_.begin()->first.first;
      clock_.wait_until(lock, timekeeperWakes_);
      timekeeper_ = false;
      continue;
    }
    ++idle_;
    bool woken = work_.wait_for(lock, idleExit_, [this] {
      return !jobs_.empty() || stopping_ || (!timers_.empty() && !timekeeper_);
    });
    --idle_;
    if (!woken) break;
  }
  --threads_;
  // Notified under the lock: the destructor cannot return before this thread lets go.
  ended_.notify_all();
}

}  // namespace orvane::server
