/*
 * One mutex guards the waiting flag, the wanted items and the taken click, and one condition
 * variable serves both directions: Offer wakes Receive, and Receive wakes AwaitReceiver.
 */
#include "app/click_channel.h"

#include <algorithm>
#include <utility>

namespace orvane::app {

bool ClickChannel::Offer(ItemId item) {
  {
    std::lock_guard lock(mu_);
    if (!waiting_ || std::find(wanted_.begin(), wanted_.end(), item) == wanted_.end()) return false;
    taken_ = item;
    // Cleared here rather than when the receiver wakes, so a second click in between is refused
    // instead of overwriting the first.
    waiting_ = false;
  }
  cv_.notify_all();
  return true;
}

std::optional<ItemId> ClickChannel::Receive(const std::vector<ItemId>& items, std::stop_token stop) {
  std::unique_lock lock(mu_);
  wanted_ = items;
  taken_.reset();
  waiting_ = true;
  cv_.notify_all();
  cv_.wait(lock, stop, [&] { return taken_.has_value(); });
  waiting_ = false;
  return std::exchange(taken_, std::nullopt);
}

bool ClickChannel::AwaitReceiver(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] { return waiting_; });
}

}  // namespace orvane::app
