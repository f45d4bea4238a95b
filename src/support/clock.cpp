/*
 * Supplies the real Clock, a single object built on first use; it reads steady_clock, so
 * wall-clock changes do not disturb measured time.
 */
#include "support/clock.h"

#include <thread>

namespace orvane {

namespace {
class SteadyClock final : public Clock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }
  void Sleep(Duration d) override {
    // Negative durations yield as well.
    if (d <= Duration::zero()) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(d);
    }
  }
};
}  // namespace

Clock& RealClock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace orvane
