// The overlay thread sleeps until a command is queued (the senders write to an eventfd) or
// the overlay's Wayland connection has something to read; what it reads waits, queued, for
// the window's next pump.
#include <wayland-client.h>

#include "laser/linux/event_fd_wakeup.h"
#include "laser/wayland/overlay_window_wayland.h"

namespace orvane::laser::wayland {

namespace {
class FdWakeup final : public EventFdWakeup {
 public:
  void Wait() override {
    if (WaitedForCommandsOnly()) return;
    wl_display* display = OverlayDisplay();
    // Events read already would not make the socket readable again: the pump serves them.
    if (display != nullptr && wl_display_prepare_read(display) != 0) return;
    if (display != nullptr) wl_display_flush(display);
    const short revents = Poll(display != nullptr ? wl_display_get_fd(display) : -1, -1);
    if (display != nullptr) {
      // A hung-up connection reads as failed, and the pump lets it go.
      if (revents != 0) {
        wl_display_read_events(display);
      } else {
        wl_display_cancel_read(display);
      }
    }
  }
};
}  // namespace

std::unique_ptr<Wakeup> NewWaylandWakeup() { return std::make_unique<FdWakeup>(); }

}  // namespace orvane::laser::wayland
