#include <memory>

#include "input/desktop_controller.h"
#include "input/linux/backlight.h"
#include "input/x11/input_sink_x11.h"

namespace orvane::input {

std::shared_ptr<Controller> NewController() {
  static x11::X11InputSink sink;
  return std::make_shared<DesktopController>(
      sink, RealClock(),
      std::make_unique<BrightnessChanger>(
          [](int64_t delta) { return sysfs::ChangeBacklight(sysfs::kBacklightRoot, delta); },
          sysfs::kBacklightFailure),
      x11::kX11StillCursorHint);
}

}  // namespace orvane::input
