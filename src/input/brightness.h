#pragma once
// Display brightness through a PowerShell script, run in the background.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/result.h"

namespace orvane::input {

// Starts a program found through the executable search path and waits for it to end. An
// error when it cannot be started or exits with a non-zero status.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  virtual Error Run(const std::string& program, const std::vector<std::string>& args) = 0;
};

inline constexpr const char* kBrightnessProgram = "powershell.exe";
// Changes waiting to run; a press beyond them is dropped and logged as a failure.
inline constexpr std::size_t kMaxPendingBrightness = 10;

std::string BrightnessScript(int64_t delta);
std::vector<std::string> BrightnessArguments(int64_t delta);

// Runs brightness changes one after the other, in the order of the presses, on a
// background task, so each reads the brightness the previous one left. Start returns at
// once. A failure is logged as "windows brightness change failed: %v".
class BrightnessChanger {
 public:
  // Runs a task in the background (a detached thread unless a test supplies its own).
  using Spawn = std::function<void(std::function<void()>)>;
  explicit BrightnessChanger(std::shared_ptr<ProcessRunner> runner, Spawn spawn = {});
  // A platform's own way: `apply` makes one change of `delta` percentage points; its
  // failures are logged as "<failurePrefix>: %v".
  BrightnessChanger(std::function<Error(int64_t delta)> apply, std::string failurePrefix, Spawn spawn = {});

  void Start(int64_t delta);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orvane::input
