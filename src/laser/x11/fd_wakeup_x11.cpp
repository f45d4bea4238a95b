// The overlay thread sleeps until a command is queued (the senders write to an eventfd) or
// the overlay's X connection has something to read (or a raise the window put off is due), so
// an idle overlay is never woken while exposures, covering windows and screen changes are
// still served at once.
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "laser/linux/event_fd_wakeup.h"
#include "laser/overlay_window.h"
#include "laser/x11/overlay_display.h"
#include "laser/x11/overlay_window_x11.h"

namespace orvane::laser {

namespace {
class FdWakeup final : public EventFdWakeup {
 public:
  void Wait() override {
    if (WaitedForCommandsOnly()) return;
    Display* dpy = x11::OverlayDisplay();
    // Events Xlib has read already would not make the socket readable again.
    if (dpy != nullptr && XEventsQueued(dpy, QueuedAlready) > 0) return;
    if (dpy != nullptr) XFlush(dpy);
    // Until the window's next put-off raise, if it has one.
    int timeoutMs = -1;
    if (auto at = x11::OverlayWakeAt()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*at - std::chrono::steady_clock::now());
      timeoutMs = static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1000));
    }
    Poll(dpy != nullptr ? ConnectionNumber(dpy) : -1, timeoutMs);
  }
};
}  // namespace

std::unique_ptr<Wakeup> x11::NewX11Wakeup() { return std::make_unique<FdWakeup>(); }

}  // namespace orvane::laser
