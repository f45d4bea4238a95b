/*
 * Keeps menu titles without showing them and runs a poll loop over two descriptors, one written by
 * Quit and one for quit signals. A signal is answered with the click handler and the quit item's
 * id, looked up at that moment. The state shared with other threads is the mutex-guarded titles
 * and handler, plus the atomic quit flag.
 */
#include "app/linux/headless_tray.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace orvane::app {

HeadlessTray::HeadlessTray() : quitFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { BlockQuitSignals(); }

HeadlessTray::~HeadlessTray() {
  if (quitFd_ >= 0) close(quitFd_);
}

void HeadlessTray::SetTooltip(const std::string&) {}

ItemId HeadlessTray::AddItem(const std::string& title, const std::string&) {
  std::lock_guard lock(mu_);
  titles_.push_back(title);
  // Ids are indexes into titles_, which only grows, so an id stays valid.
  return static_cast<ItemId>(titles_.size() - 1);
}

ItemId HeadlessTray::AddCheckboxItem(const std::string& title, const std::string& tooltip, bool) {
  return AddItem(title, tooltip);
}

void HeadlessTray::SetTitle(ItemId item, const std::string& title) {
  std::lock_guard lock(mu_);
  if (item >= 0 && static_cast<std::size_t>(item) < titles_.size()) titles_[item] = title;
}

void HeadlessTray::OnClick(std::function<void(ItemId)> handler) {
  std::lock_guard lock(mu_);
  clickHandler_ = std::move(handler);
}

void HeadlessTray::Quit() {
  if (quit_.exchange(true)) return;
  uint64_t one = 1;
  // The counter is never read back, so the descriptor stays readable and a Quit that comes just
  // before poll still wakes it.
  if (quitFd_ >= 0) (void)!write(quitFd_, &one, sizeof one);
}

void HeadlessTray::Run(std::function<void()> onReady, std::function<void()> onExit) {
  BlockQuitSignals();
  int sigFd = OpenQuitSignalFd();

  // Joined before Run returns, so whatever the callback uses may be destroyed after Run.
  std::jthread ready([onReady = std::move(onReady)] {
    if (onReady) onReady();
  });

  int signalsSeen = 0;
  while (!quit_.load()) {
    pollfd fds[2] = {{quitFd_, POLLIN, 0}, {sigFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (sigFd >= 0 && (fds[1].revents & POLLIN)) {
      std::function<void(ItemId)> handler;
      ItemId quitItem = -1;
      {
        std::lock_guard lock(mu_);
        // Copied so that the lock is released before the handler can run; a handler calling
        // SetTitle would otherwise deadlock.
        handler = clickHandler_;
        for (std::size_t i = 0; i < titles_.size(); ++i) {
          if (titles_[i] == kQuitItemTitle) quitItem = static_cast<ItemId>(i);
        }
      }
      if (!AnswerQuitSignal(sigFd, signalsSeen, handler, quitItem)) break;
    }
  }
  if (sigFd >= 0) close(sigFd);
  // The onReady thread is joined only as Run returns, so it may still be running during this call.
  if (onExit) onExit();
}

}  // namespace orvane::app
