#pragma once
// Hands menu clicks to the click loop. A click is taken only while the loop is waiting for
// one of the items it listens to; a click made while it is busy with an earlier one, or
// before it started, is dropped rather than queued.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "app/tray_facility.h"

namespace orvane::app {

class ClickChannel {
 public:
  // True if a waiting receiver took the click.
  bool Offer(ItemId item);
  // Waits for a click on one of `items`; nothing when `stop` is requested first.
  std::optional<ItemId> Receive(const std::vector<ItemId>& items, std::stop_token stop);
  // Blocks until a receiver waits, or `limit` passes; true if one waits. Lets tests click
  // only when the click would be taken.
  bool AwaitReceiver(std::chrono::milliseconds limit);

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  bool waiting_ = false;
  std::vector<ItemId> wanted_;
  std::optional<ItemId> taken_;
};

}  // namespace orvane::app
