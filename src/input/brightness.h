#pragma once
// Display brightness changes, run one after the other on a background task. How one change
// is made belongs to the platform (see NewController).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "support/result.h"

namespace orvane::input {

// Changes waiting to run; a press beyond them is dropped and logged as a failure.
inline constexpr std::size_t kMaxPendingBrightness = 10;

// Runs brightness changes one after the other, in the order of the presses, on a
// background task, so each reads the brightness the previous one left. Start returns at
// once.
class BrightnessChanger {
 public:
  // Runs a task in the background (a detached thread unless a test supplies its own).
  using Spawn = std::function<void(std::function<void()>)>;
  // `apply` makes one change of `delta` percentage points; its failures are logged as
  // "<failurePrefix>: %v".
  BrightnessChanger(std::function<Error(int64_t delta)> apply, std::string failurePrefix, Spawn spawn = {});

  void Start(int64_t delta);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orvane::input
