/*
 * Steps the monitor brightness through a PowerShell script. For each delta the changer calls the
 * lambda from NewScriptBrightness, which builds the arguments with the script embedded and hands
 * them to the runner.
 */
#include "input/win32/brightness_win32.h"

namespace orvane::input::win32 {

// The sum is clamped before the byte cast: 95 with a delta of 10 gives 100, and 5 with -10 gives
// 0. Where WMI reports no brightness the script exits with 0, so the runner sees no error.
std::string BrightnessScript(int64_t delta) {
  // WmiSetBrightness goes through Invoke-CimMethod: the instances Get-CimInstance returns
  // carry data only, no methods.
  return "\n"
         "$brightness = Get-CimInstance -Namespace root/WMI -ClassName WmiMonitorBrightness | "
         "Select-Object -First 1 -ExpandProperty CurrentBrightness\n"
         "if ($null -eq $brightness) { exit 0 }\n"
         "$next = [Math]::Max(0, [Math]::Min(100, $brightness + (" +
         std::to_string(delta) +
         ")))\n"
         "Get-CimInstance -Namespace root/WMI -ClassName WmiMonitorBrightnessMethods | "
         "Invoke-CimMethod -MethodName WmiSetBrightness -Arguments @{ Timeout = [uint32]1; Brightness = [byte]$next } "
         "| Out-Null\n";
}

std::vector<std::string> BrightnessArguments(int64_t delta) {
  return {"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command", BrightnessScript(delta)};
}

std::unique_ptr<BrightnessChanger> NewScriptBrightness(std::shared_ptr<ProcessRunner> runner, std::string program,
                                                       BrightnessChanger::Spawn spawn) {
  // The lambda owns its share of the runner and its own program string, so neither depends on the
  // caller's lifetime.
  return std::make_unique<BrightnessChanger>(
      [runner = std::move(runner), program = std::move(program)](int64_t delta) {
        return runner->Run(program, BrightnessArguments(delta));
      },
      kBrightnessFailure, std::move(spawn));
}

}  // namespace orvane::input::win32
