#include "server/pool_flush_timer.h"

#include <chrono>
#include <mutex>

#include "server/platform.h"

namespace orvane::server {

namespace {

class PoolFlushTimer final : public FlushTimer {
 public:
  explicit PoolFlushTimer(std::shared_ptr<WorkerPool::TimerHost> timers) : timers_(std::move(timers)) {}
  ~PoolFlushTimer() override { Cancel(); }

  void Arm(std::chrono::nanoseconds after, std::function<void()> fire) override {
    std::lock_guard lock(state_->mu);
    state_->armed = true;
    platform::FineTimerAcquire();
    auto id = timers_->RunAt(std::chrono::steady_clock::now() + after,
                             [state = state_, fire = std::move(fire)] {
                               if (!Disarm(*state)) return;
                               // Let go after the callback, which usually arms again: the
                               // fine resolution is then kept rather than dropped and asked
                               // for anew at every tick.
                               fire();
                               platform::FineTimerRelease();
                             });
    if (id) {
      state_->id = *id;
      return;
    }
    // The pool has gone: it never fires.
    state_->armed = false;
    platform::FineTimerRelease();
  }

  void Cancel() override {
    WorkerPool::TimerId id;
    {
      std::lock_guard lock(state_->mu);
      if (!state_->armed) return;
      id = state_->id;
    }
    timers_->Cancel(id);
    if (Disarm(*state_)) platform::FineTimerRelease();
  }

 private:
  // Shared with the callback, which may run after the timer has gone.
  struct State {
    std::mutex mu;
    bool armed = false;  // armed and neither fired nor cancelled
    WorkerPool::TimerId id;
  };

  // True for whichever of firing and cancelling comes first; it lets go of the fine timer.
  static bool Disarm(State& s) {
    std::lock_guard lock(s.mu);
    if (!s.armed) return false;
    s.armed = false;
    return true;
  }

  std::shared_ptr<WorkerPool::TimerHost> timers_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class PoolQueueHost final : public QueueHost {
 public:
  explicit PoolQueueHost(std::shared_ptr<WorkerPool> pool) : pool_(std::move(pool)) {}
  void Post(std::function<void()> job) override { pool_->Post(std::move(job)); }
  std::unique_ptr<FlushTimer> NewTimer() override { return NewPoolFlushTimer(pool_->Timers()); }
  std::chrono::steady_clock::time_point Now() const override { return std::chrono::steady_clock::now(); }

 private:
  const std::shared_ptr<WorkerPool> pool_;
};

}  // namespace

std::unique_ptr<FlushTimer> NewPoolFlushTimer(std::shared_ptr<WorkerPool::TimerHost> timers) {
  return std::make_unique<PoolFlushTimer>(std::move(timers));
}

std::shared_ptr<QueueHost> NewPoolQueueHost(std::shared_ptr<WorkerPool> pool) {
  return std::make_shared<PoolQueueHost>(std::move(pool));
}

}  // namespace orvane::server
