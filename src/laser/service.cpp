#include "laser/service.h"

#include <utility>

#include "laser/overlay.h"

namespace orvane::laser {

Service::Service(WindowFactory newWindow, std::unique_ptr<Wakeup> wakeup)
    : newWindow_(std::move(newWindow)), wakeup_(std::move(wakeup)) {}

Service::~Service() {
  stopping_.store(true);
  wakeup_->Notify();
  // The once flag has run by the time worker_ is joinable, so reading it here is safe.
  if (worker_.joinable()) worker_.join();
}

void Service::EnsureStarted() {
  std::call_once(started_, [this] { worker_ = std::thread([this] { Run(); }); });
}

void Service::Send(Command command) {
  // Only a push into an empty queue needs a wake-up: otherwise the thread has a command
  // it has not taken yet, and it takes every command before it waits again.
  if (commands_.TryPush(command) == CommandQueue::Push::AddedToEmpty) wakeup_->Notify();
}

void Service::ChooseScreen(const std::string& id) {
  EnsureStarted();
  {
    std::lock_guard lock(choiceMu_);
    pendingChoice_ = id;
  }
  wakeup_->Notify();
}

// The watcher is called under the lock: it hears the states in order, none twice, and none
// after it was replaced.
void Service::WatchScreens(ScreenWatcher watcher) {
  std::lock_guard lock(screensMu_);
  watcher_ = std::move(watcher);
  if (watcher_ && screens_) watcher_(*screens_);
}

void Service::Publish(const ScreenState& state) {
  std::lock_guard lock(screensMu_);
  screens_ = state;
  if (watcher_) watcher_(state);
}

void Service::Run() {
  // The window belongs to this thread: it is created, driven and pumped only here.
  const std::unique_ptr<OverlayWindow> window = newWindow_();
  Overlay overlay(*window, [this](const ScreenState& state) { Publish(state); });
  overlay.InitWindow();
  while (!stopping_.load()) {
    std::optional<std::string> choice;
    {
      std::lock_guard lock(choiceMu_);
      choice.swap(pendingChoice_);
    }
    if (choice) overlay.Choose(*choice);
    while (auto cmd = commands_.TryPop()) {
      overlay.Serve(*cmd);
      window->PumpMessages();  // repaint in the new place without waiting
    }
    window->PumpMessages();
    wakeup_->Wait();
    wakeups_.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace orvane::laser
