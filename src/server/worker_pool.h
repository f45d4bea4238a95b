#pragma once
// Threads for the blocking desktop calls (the pauses inside clicks, taps and scrolls), so
// they never run on an I/O thread. Threads start on demand up to a cap and end after a
// while without work, so an idle server holds none. Jobs may run in any order and in
// parallel; each input queue keeps its own jobs in order by posting one at a time.
//
// The pool also keeps timers (the input queues' flush ticks). One idle thread waits for the
// earliest of them and runs it when due; a job that a timer's callback posts runs on that
// same thread right after the callback, so a tick and the flush it starts cost one thread
// wake-up and none of the I/O thread's.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace orvane::server {

class WorkerPool {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  // Names one armed timer.
  using TimerId = std::pair<TimePoint, uint64_t>;

  // Timers on the pool for those that may outlive it (an input queue's flush timer): while
  // the pool lives they act on it, after that they do nothing.
  class TimerHost {
   public:
    // As the pool's RunAt; none once the pool has gone.
    std::optional<TimerId> RunAt(TimePoint at, std::function<void()> fire);
    void Cancel(const TimerId& id);

   private:
    friend class WorkerPool;
    std::mutex mu_;
    WorkerPool* pool_ = nullptr;
  };

  explicit WorkerPool(std::size_t maxThreads = 64,
                      std::chrono::milliseconds idleExit = std::chrono::seconds(10));
  // Runs what is queued, then waits for every thread to end. Timers still armed never run.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Post(std::function<void()> job);
  // Runs `fire` on a pool thread once `at` has come, unless cancelled first. While every
  // thread is busy a due timer waits for the first to be free; `fire` must not block. Armed
  // from a job on the pool, it waits for that job's thread to be free, waking no other.
  TimerId RunAt(TimePoint at, std::function<void()> fire);
  // False when the timer has already run (or is running) or was cancelled.
  bool Cancel(const TimerId& id);
  std::size_t Threads() const;
  std::shared_ptr<TimerHost> Timers() const { return host_; }

 private:
  void Loop();
  void StartThreadLocked();
  // Runs the first timer if it is due (the lock let go meanwhile); false if none is.
  bool RunDueTimer(std::unique_lock<std::mutex>& lock);

  const std::size_t maxThreads_;
  const std::chrono::milliseconds idleExit_;
  mutable std::mutex mu_;
  std::condition_variable work_;   // idle threads wait here
  std::condition_variable clock_;  // the timekeeper waits here
  std::condition_variable ended_;
  std::deque<std::function<void()>> jobs_;
  std::map<TimerId, std::function<void()>> timers_;
  uint64_t nextTimer_ = 0;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool timekeeper_ = false;  // an idle thread waits for the first timer
  TimePoint timekeeperWakes_{};
  bool stopping_ = false;
  const std::shared_ptr<TimerHost> host_ = std::make_shared<TimerHost>();
};

}  // namespace orvane::server
