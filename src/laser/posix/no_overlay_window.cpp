// Until the X11 overlay exists, other platforms have no window: creation always fails, which
// the overlay already handles (moves and calibration change only the offsets, every "show"
// tries again, nothing appears). The thread then has only commands to wait for.
#include "laser/cond_wakeup.h"
#include "laser/overlay_window.h"

namespace orvane::laser {

namespace {
class NoOverlayWindow final : public OverlayWindow {
 public:
  ScreenSize PrimaryScreenSize() override { return {}; }
  bool Create(int32_t, int32_t, std::function<void()>) override { return false; }
  void Place(int32_t, int32_t, uint32_t) override {}
  void Hide() override {}
  void Repaint() override {}
  void PumpMessages() override {}
};
}  // namespace

std::unique_ptr<OverlayWindow> NewPlatformWindow() { return std::make_unique<NoOverlayWindow>(); }
std::unique_ptr<Wakeup> NewPlatformWakeup() { return std::make_unique<CondWakeup>(); }

}  // namespace orvane::laser
