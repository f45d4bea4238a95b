/*
 * Ends the process through exitNow, with a bounded wait for the goodbye. The state is held by
 * shared_ptr because the detached threads may outlive the Ending that started them. Both EndNow
 * and the timer from Deadline go through the began flag, so whichever comes first decides the
 * status and the logged reason.
 */
#include "app/ending.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/log.h"

namespace orvane::app {

struct Ending::State {
  std::function<void(int)> exitNow;
  std::mutex mu;
  std::condition_variable cv;
  std::function<void()> goodbye;
  bool began = false;
  bool goodbyeDone = false;
  bool deadlineArmed = false;
};

Ending::Ending(std::function<void(int status)> exitNow) : s_(std::make_shared<State>()) {
  s_->exitNow = std::move(exitNow);
}

void Ending::SetGoodbye(std::function<void()> goodbye) {
  std::lock_guard lock(s_->mu);
  s_->goodbye = std::move(goodbye);
}

bool Ending::Began() const {
  std::lock_guard lock(s_->mu);
  return s_->began;
}

void Ending::EndNow(const std::string& why, int status, std::chrono::milliseconds limit) {
  std::function<void()> goodbye;
  {
    std::lock_guard lock(s_->mu);
    if (s_->began) return;
    s_->began = true;
    // Copied under the lock but run outside it, so a goodbye that calls Began or SetGoodbye does
    // not deadlock.
    goodbye = s_->goodbye;
  }
  log::Line(why);
  // Detached: a goodbye stuck behind a thread that never returns must not hold the end up.
  std::thread([s = s_, goodbye = std::move(goodbye)] {
    if (goodbye) goodbye();
    std::lock_guard lock(s->mu);
    s->goodbyeDone = true;
    s->cv.notify_all();
  }).detach();
  {
    std::unique_lock lock(s_->mu);
    // The predicate also covers a goodbye that finished before this wait began.
    if (!s_->cv.wait_for(lock, limit, [this] { return s_->goodbyeDone; }))
      log::Printf("the goodbye did not finish within %lld ms; ending without it", static_cast<long long>(limit.count()));
  }
  s_->exitNow(status);
}

void Ending::Deadline(std::chrono::milliseconds limit) {
  {
    std::lock_guard lock(s_->mu);
    if (s_->deadlineArmed) return;
    s_->deadlineArmed = true;
  }
  std::thread([s = s_, limit] {
    std::this_thread::sleep_for(limit);
    // If another end has already begun, this returns at once and that end's own limit applies.
    Ending(s).EndNow(log::Format("quitting took longer than %lld ms; ending now", static_cast<long long>(limit.count())),
                     0, std::chrono::milliseconds(200));
  }).detach();
}

}  // namespace orvane::app
