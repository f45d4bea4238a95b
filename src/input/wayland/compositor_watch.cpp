#include "input/wayland/compositor_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <string>

#include "support/log.h"
#include "support/session_end.h"

namespace orvane::input::wayland {

CompositorWatch::CompositorWatch(int fd, std::function<void()> hungUp) : fd_(fd), hungUp_(std::move(hungUp)) {
  wake_ = eventfd(0, EFD_CLOEXEC);
  if (wake_ < 0) return;
  thread_ = std::thread([this] { Run(); });
}

CompositorWatch::~CompositorWatch() {
  if (wake_ < 0) return;
  const uint64_t one = 1;
  (void)write(wake_, &one, sizeof one);
  thread_.join();
  close(wake_);
}

void CompositorWatch::Run() {
  for (;;) {
    // No events asked of the socket: poll reports only its hang-up and errors, not the data
    // the backend reads.
    pollfd fds[2] = {{fd_, 0, 0}, {wake_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLNVAL) != 0) return;
    if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
      hungUp_();
      return;
    }
  }
}

namespace {

// How long a compositor that still runs may take to answer a new connection.
constexpr int kAnswerWaitMs = 1000;

// Whether a compositor answers on the display: a connection that is accepted is not enough,
// since a process the compositor started may still hold its listening socket.
bool CompositorAnswers(const std::string& name) {
  wl_display* display = wl_display_connect(name.c_str());
  if (display == nullptr) return false;
  wl_callback* done = wl_display_sync(display);
  bool answers = false;
  if (wl_display_flush(display) >= 0) {
    pollfd in{wl_display_get_fd(display), POLLIN, 0};
    answers = poll(&in, 1, kAnswerWaitMs) > 0 && (in.revents & POLLIN) != 0 && wl_display_dispatch(display) >= 0;
  }
  wl_callback_destroy(done);
  wl_display_disconnect(display);
  return answers;
}

}  // namespace

void OnCompositorHungUp(const char* displayName) {
  const std::string name = displayName != nullptr && *displayName != '\0' ? displayName : "wayland-0";
  if (CompositorAnswers(name)) {
    log::Printf("input: the Wayland compositor on %s closed this program's connection; pointer and keyboard "
                "commands do nothing",
                name.c_str());
    return;
  }
  const std::string cause = "the connection to the Wayland compositor " + name + " was lost";
  if (!sys::ReportSessionGone(cause)) log::Printf("input: %s; pointer and keyboard commands do nothing", cause.c_str());
}

}  // namespace orvane::input::wayland
