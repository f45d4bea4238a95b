/*
 * Wakes its caller at fixed points on the steady clock until a stop is requested. The deadline
 * next_ carries over between calls and has no lock, so one thread at a time may call Wait.
 */
#include "app/ticker.h"

#include <condition_variable>
#include <mutex>

namespace orvane::app {

namespace {

class PeriodicTicker final : public Ticker {
 public:
  explicit PeriodicTicker(std::chrono::steady_clock::duration period)
      : period_(period), next_(std::chrono::steady_clock::now() + period) {}

  bool Wait(std::stop_token stop) override {
    auto now = std::chrono::steady_clock::now();
    while (next_ <= now) next_ += period_;  // missed ticks are dropped
    // The stop request notifies under the mutex, so the waiter cannot miss it.
    std::stop_callback onStop(stop, [this] {
      std::lock_guard lock(mu_);
      cv_.notify_all();
    });
    // Locked after onStop is built: if the stop was requested earlier, the callback runs inside
    // that constructor and takes mu_ itself.
    std::unique_lock lock(mu_);
    cv_.wait_until(lock, next_, [&] { return stop.stop_requested(); });
    if (stop.stop_requested()) return false;
    // Counted from the old deadline, so ticks do not drift.
    next_ += period_;
    return true;
  }

 private:
  std::chrono::steady_clock::duration period_;
  std::chrono::steady_clock::time_point next_;
  std::mutex mu_;
  std::condition_variable_any cv_;
};

}  // namespace

std::unique_ptr<Ticker> NewTicker(std::chrono::steady_clock::duration period) {
  return std::make_unique<PeriodicTicker>(period);
}

}  // namespace orvane::app
