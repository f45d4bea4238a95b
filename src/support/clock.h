#pragma once
// Time as the input code sees it: pauses between injected events go through a Clock, so
// tests replace it with a fake that records the pauses instead of sleeping.
#include <chrono>

namespace orvane {

class Clock {
 public:
  using Duration = std::chrono::nanoseconds;
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual TimePoint Now() = 0;
  // Sleeps for `d`; a zero duration only yields the processor.
  virtual void Sleep(Duration d) = 0;
};

// The process's real clock (steady_clock, std::this_thread).
Clock& RealClock();

}  // namespace orvane
