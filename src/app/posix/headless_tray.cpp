/*
 * Stands in for a tray where no icon is shown: it keeps titles and a click handler but draws
 * nothing. Run starts onReady on another thread and then waits on two descriptors, one written by
 * Quit and one carrying signals. A signal is answered by clicking the item titled kQuitItemTitle
 * through the stored handler.
 */
#include "app/posix/headless_tray.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace orvane::app {

// Blocking already here covers threads started between construction and Run, as a new thread
// inherits its creator's mask.
headlessTray::headlessTray() : quitFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { blockQuitSignals(); }

headlessTray::~headlessTray() {
  if (quitFd_ >= 0) close(quitFd_);
}

void headlessTray::SetTooltip(const std::string&) {}

ItemId headlessTray::AddItem(const std::string& title, const std::string&) {
  std::lock_guard lock(mu_);
  titles_.push_back(title);
  // Ids are indexes into titles_, so the first item is 0 and -1 can mean no item.
  return static_cast<ItemId>(titles_.size() - 1);
}

ItemId headlessTray::AddCheckboxItem(const std::string& title, const std::string& tooltip, bool) {
  return AddItem(title, tooltip);
}

void headlessTray::SetTitle(ItemId item, const std::string& title) {
  std::lock_guard lock(mu_);
  if (item >= 0 && static_cast<std::size_t>(item) < titles_.size()) titles_[item] = title;
}

void headlessTray::OnClick(std::function<void(ItemId)> handler) {
  std::lock_guard lock(mu_);
  clickHandler_ = std::move(handler);
}

void headlessTray::Quit() {
  // Only the first call writes to the eventfd; a Quit before Run leaves the flag set, so the loop
  // is never entered.
  if (quit_.exchange(true)) return;
  uint64_t one = 1;
  if (quitFd_ >= 0) (void)!write(quitFd_, &one, sizeof one);
}

void headlessTray::Run(std::function<void()> onReady, std::function<void()> onExit) {
  blockQuitSignals();
  int sigFd = openQuitSignalFd();

  std::thread([onReady = std::move(onReady)] {
    if (onReady) onReady();
  }).detach();

  int signalsSeen = 0;
  while (!quit_.load()) {
    pollfd fds[2] = {{quitFd_, POLLIN, 0}, {sigFd, POLLIN, 0}};
    // The array is rebuilt on each turn, so after EINTR revents is still 0 and the loop just
    // checks quit_ again. poll skips a negative descriptor.
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (sigFd >= 0 && (fds[1].revents & POLLIN)) {
      std::function<void(ItemId)> handler;
      ItemId quitItem = -1;
      {
        // The handler is copied under the lock but called after it is released, so it may call
        // SetTitle or AddItem without deadlocking on mu_.
        std::lock_guard lock(mu_);
        handler = clickHandler_;
        for (std::size_t i = 0; i < titles_.size(); ++i) {
          if (titles_[i] == kQuitItemTitle) quitItem = static_cast<ItemId>(i);
        }
      }
      if (!answerQuitSignal(sigFd, signalsSeen, handler, quitItem)) break;
    }
  }
  if (sigFd >= 0) close(sigFd);
  if (onExit) onExit();
}

}  // namespace orvane::app
