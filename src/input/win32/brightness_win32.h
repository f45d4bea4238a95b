#pragma once
// Display brightness on Windows: a PowerShell script that steps the WMI monitor brightness.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "input/brightness.h"
#include "support/result.h"

namespace orvane::input::win32 {

// Starts a program (a full path, or a name found through the executable search path) and
// waits for it to end. An error when it cannot be started, outlives its time or exits with
// a non-zero status.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  virtual Error Run(const std::string& program, const std::vector<std::string>& args) = 0;
};

// Under the system folder: started by its full path, so no powershell.exe elsewhere on
// %PATH% (or planted beside the program) is ever run.
inline constexpr const char* kBrightnessProgram = "WindowsPowerShell\\v1.0\\powershell.exe";
inline constexpr const char* kBrightnessFailure = "windows brightness change failed";

std::string BrightnessScript(int64_t delta);
std::vector<std::string> BrightnessArguments(int64_t delta);

// A changer that runs the script with `program` through `runner` for each press.
std::unique_ptr<BrightnessChanger> NewScriptBrightness(std::shared_ptr<ProcessRunner> runner, std::string program,
                                                       BrightnessChanger::Spawn spawn = {});

}  // namespace orvane::input::win32
