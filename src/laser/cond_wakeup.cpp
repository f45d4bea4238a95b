/*
 * Wakes a waiting thread through a locked flag, so a Notify that comes before Wait still counts.
 */
#include "laser/cond_wakeup.h"

namespace orvane::laser {

void CondWakeup::Notify() {
  {
    std::lock_guard lock(mu_);
    notified_ = true;
  }
  cv_.notify_one();
}

void CondWakeup::Wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return notified_; });
  notified_ = false;
}

}  // namespace orvane::laser
