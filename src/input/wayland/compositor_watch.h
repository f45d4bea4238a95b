#pragma once
// Watches the socket of a Wayland connection, on a thread of its own, for the compositor's
// end of it closing: the compositor has gone away (the session ended, or it crashed) or has
// dropped this client. It only waits for the hang-up and never reads, so it shares the
// connection with the backend that sends on it.
#include <functional>
#include <thread>

namespace orvane::input::wayland {

class CompositorWatch {
 public:
  // Calls `hungUp` once, on the watch's thread, when the peer of `fd` closes it. `fd` stays
  // open, owned by the caller, for the watch's life.
  CompositorWatch(int fd, std::function<void()> hungUp);
  ~CompositorWatch();
  CompositorWatch(const CompositorWatch&) = delete;
  CompositorWatch& operator=(const CompositorWatch&) = delete;

 private:
  void Run();

  int fd_;
  int wake_ = -1;  // an eventfd that ends the wait
  std::function<void()> hungUp_;
  std::thread thread_;
};

// What the program does when its compositor connection hangs up: where the compositor no
// longer answers on `displayName`, the desktop session is reported gone (the program says
// goodbye and ends); where it still answers, it dropped only this program, and the loss of
// input is logged.
void OnCompositorHungUp(const char* displayName);

}  // namespace orvane::input::wayland
