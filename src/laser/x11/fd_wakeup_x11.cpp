// The overlay thread sleeps until a command is queued (the senders write to an eventfd) or
// the overlay's X connection has something to read (or a raise the window put off is due), so
// an idle overlay is never woken while exposures, covering windows and screen changes are
// still served at once.
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "laser/cond_wakeup.h"
#include "laser/overlay_window.h"
#include "laser/x11/overlay_display.h"
#include "laser/x11/overlay_window_x11.h"

namespace orvane::laser {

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
    Display* dpy = x11::OverlayDisplay();
    // Events Xlib has read already would not make the socket readable again.
    if (dpy != nullptr && XEventsQueued(dpy, QueuedAlready) > 0) return;
    if (dpy != nullptr) XFlush(dpy);
    pollfd fds[2] = {{fd_, POLLIN, 0}, {dpy != nullptr ? ConnectionNumber(dpy) : -1, POLLIN, 0}};
    // Until the window's next put-off raise, if it has one.
    int timeoutMs = -1;
    if (auto at = x11::OverlayWakeAt()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*at - std::chrono::steady_clock::now());
      timeoutMs = static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1000));
    }
    while (poll(fds, 2, timeoutMs) < 0 && errno == EINTR) {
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

std::unique_ptr<Wakeup> x11::NewX11Wakeup() { return std::make_unique<FdWakeup>(); }

}  // namespace orvane::laser
