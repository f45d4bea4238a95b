#pragma once
// The overlay as a service: the command queue, the run-once start of the overlay thread,
// and the thread's loop. The program's main owns one on the platform's window; tests build
// their own on a fake window and stop it again.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "laser/command.h"
#include "laser/command_queue.h"
#include "laser/monitor.h"
#include "laser/overlay_window.h"

namespace orvane::laser {

class Service {
 public:
  // Called once, on the overlay thread, to make the window that thread will own.
  using WindowFactory = std::function<std::unique_ptr<OverlayWindow>()>;

  Service(WindowFactory newWindow, std::unique_ptr<Wakeup> wakeup);
  // Stops and joins the overlay thread.
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Starts the overlay thread if need be, then sends the command.
  void Post(Command command) {
    EnsureStarted();
    Send(command);
  }

  // Starts the overlay thread on the first call; returns at once.
  void EnsureStarted();
  // Queues the command unless 64 commands are waiting already (then it is dropped). Never
  // blocks.
  void Send(Command command);

  // Starts the overlay thread if need be and has it put the dot on the monitor whose id is
  // `id` (empty: Automatic); the latest choice wins. Never blocks.
  void ChooseScreen(const std::string& id);

  using ScreenWatcher = std::function<void(const ScreenState&)>;
  // `watcher` hears the monitors and the choice among them whenever they change, on the
  // overlay thread, and at once on the caller's thread with the last ones if there are any.
  // It must not block. It replaces the previous watcher, which is not called again once this
  // returns; an empty one stops the calls.
  void WatchScreens(ScreenWatcher watcher);

  // How often the overlay thread came back from waiting. An idle overlay adds nothing.
  uint64_t Wakeups() const { return wakeups_.load(std::memory_order_relaxed); }

 private:
  void Run();
  void Publish(const ScreenState& state);

  WindowFactory newWindow_;
  std::unique_ptr<Wakeup> wakeup_;
  CommandQueue commands_;
  std::once_flag started_;
  std::thread worker_;
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> wakeups_{0};
  std::mutex choiceMu_;  // guards the choice not yet taken
  std::optional<std::string> pendingChoice_;
  std::mutex screensMu_;  // guards the two below
  ScreenWatcher watcher_;
  std::optional<ScreenState> screens_;
};

}  // namespace orvane::laser
