#pragma once
// A periodic wake-up for the status loop; tests drive a fake one tick at a time.
#include <chrono>
#include <memory>
#include <stop_token>

namespace orvane::app {

class Ticker {
 public:
  virtual ~Ticker() = default;
  // Waits for the next tick: true on a tick, false once `stop` is requested.
  virtual bool Wait(std::stop_token stop) = 0;
};

// Ticks every `period` on the steady clock; a late waiter gets the next tick, not a burst.
std::unique_ptr<Ticker> NewTicker(std::chrono::steady_clock::duration period);

}  // namespace orvane::app
