#include "app/ticker.h"

#include <condition_variable>
#include <mutex>

namespace orvane::app {

namespace {

class periodicTicker final : public Ticker {
 public:
  explicit periodicTicker(std::chrono::steady_clock::duration period)
      : period_(period), next_(std::chrono::steady_clock::now() + period) {}

  bool Wait(std::stop_token stop) override {
    auto now = std::chrono::steady_clock::now();
    while (next_ <= now) next_ += period_;  // missed ticks are dropped
    std::unique_lock lock(mu_);
    // Nothing but the deadline or a stop request ends the wait.
    cv_.wait_until(lock, stop, next_, [] { return false; });
    if (stop.stop_requested()) return false;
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
  return std::make_unique<periodicTicker>(period);
}

}  // namespace orvane::app
