// The overlay thread sleeps until a command is queued (the senders write to an eventfd) or
// the overlay's Wayland connection has something to read; what it reads waits, queued, for
// the window's next pump.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdint>

#include "laser/cond_wakeup.h"
#include "laser/wayland/overlay_window_wayland.h"

namespace orvane::laser::wayland {

namespace {
class FdWakeup final : public Wakeup {
 public:
  FdWakeup() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~FdWakeup() override {
    if (fd_ >= 0) close(fd_);
  }
  void Notify() override {
    if (fd_ < 0) {
      fallback_.Notify();
      return;
    }
    uint64_t one = 1;
    while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
  void Wait() override {
    if (fd_ < 0) {
      fallback_.Wait();  // without an eventfd: commands only
      return;
    }
    wl_display* display = OverlayDisplay();
    // Events read already would not make the socket readable again: the pump serves them.
    if (display != nullptr && wl_display_prepare_read(display) != 0) return;
    if (display != nullptr) wl_display_flush(display);
    pollfd fds[2] = {{fd_, POLLIN, 0}, {display != nullptr ? wl_display_get_fd(display) : -1, POLLIN, 0}};
    while (poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
    if (display != nullptr) {
      // A hung-up connection reads as failed, and the pump lets it go.
      if (fds[1].revents != 0) {
        wl_display_read_events(display);
      } else {
        wl_display_cancel_read(display);
      }
    }
    if (fds[0].revents & POLLIN) {
      uint64_t count;
      (void)!read(fd_, &count, sizeof count);
    }
  }

 private:
  int fd_;
  CondWakeup fallback_;
};
}  // namespace

std::unique_ptr<Wakeup> NewWaylandWakeup() { return std::make_unique<FdWakeup>(); }

}  // namespace orvane::laser::wayland
