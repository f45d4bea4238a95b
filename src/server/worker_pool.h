#pragma once
// Threads for the blocking desktop calls (the pauses inside clicks, taps and scrolls), so
// they never run on an I/O thread. Threads start on demand up to a cap and end after a
// while without work, so an idle server holds none. Jobs may run in any order and in
// parallel; each input queue keeps its own jobs in order by posting one at a time.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace orvane::server {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t maxThreads = 64,
                      std::chrono::milliseconds idleExit = std::chrono::seconds(10));
  // Runs what is queued, then waits for every thread to end.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Post(std::function<void()> job);
  std::size_t Threads() const;

 private:
  void Loop();

  const std::size_t maxThreads_;
  const std::chrono::milliseconds idleExit_;
  mutable std::mutex mu_;
  std::condition_variable work_;
  std::condition_variable ended_;
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace orvane::server
