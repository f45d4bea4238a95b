/*
 * Builds the Windows controller around one input sink, with brightness changes run through a
 * Win32ProcessRunner.
 */
#include <memory>

#include "input/desktop_controller.h"
#include "input/win32/input_sink_win32.h"
#include "input/win32/process_runner_win32.h"

namespace orvane::input {

std::shared_ptr<Controller> NewController() {
  // Static, so the first call builds the sink and later controllers share it.
  static win32::Win32InputSink sink;
  return std::make_shared<DesktopController>(sink, RealClock(),
                                             win32::NewScriptBrightness(std::make_shared<win32::Win32ProcessRunner>()),
                                             win32::kWindowsStillCursorHint);
}

}  // namespace orvane::input
