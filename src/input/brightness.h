#pragma once
// Display brightness changes, run one after the other on a background task. How one change
// is made belongs to the platform (see NewController).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "support/clock.h"
#include "support/result.h"

namespace orvane::input {

// Changes waiting to run; a press beyond them is dropped and logged as a failure.
inline constexpr std::size_t kMaxPendingBrightness = 10;
// A failure is logged once in this long: the same failure again within it is only counted,
// and the next line of it tells how many went unlogged. A phone pressing brightness keys
// on a desktop that cannot change them would otherwise write a line per press.
inline constexpr std::chrono::seconds kFailureLogInterval{60};
// Different failures counted at once, at most (the one logged longest ago makes room).
inline constexpr std::size_t kTrackedFailures = 4;

// Runs brightness changes one after the other, in the order of the presses, on a
// background task, so each reads the brightness the previous one left. Start returns at
// once.
class BrightnessChanger {
 public:
  // Runs a task in the background (a detached thread unless a test supplies its own).
  using Spawn = std::function<void(std::function<void()>)>;
  // `apply` makes one change of `delta` percentage points; its failures are logged as
  // "<failurePrefix>: %v", a repeated one as "<failurePrefix>: %v (%d more since it was
  // last logged)". `clock` times the failure lines.
  BrightnessChanger(std::function<Error(int64_t delta)> apply, std::string failurePrefix, Spawn spawn = {},
                    Clock& clock = RealClock());

  void Start(int64_t delta);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orvane::input
