#include <memory>

#include "input/desktop_controller.h"
#include "input/win32/input_sink_win32.h"
#include "input/win32/process_runner_win32.h"

namespace orvane::input {

std::shared_ptr<Controller> NewController() {
  static win32::Win32InputSink sink;
  // Without a system folder the name alone is tried, and its failure logged at each press.
  std::string powershell = win32::SystemProgramPath(win32::kBrightnessProgram).value_or("powershell.exe");
  return std::make_shared<DesktopController>(
      sink, RealClock(), win32::NewScriptBrightness(std::make_shared<win32::Win32ProcessRunner>(), powershell),
      win32::kWindowsStillCursorHint);
}

}  // namespace orvane::input
