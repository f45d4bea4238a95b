/*
 * Keeps commands in a fixed ring under one lock: head_ marks the oldest, size_ counts those
 * waiting.
 */
#include "laser/command_queue.h"

#include <utility>

namespace orvane::laser {

CommandQueue::Push CommandQueue::TryPush(Command command) {
  std::lock_guard lock(mu_);
  if (size_ == kCapacity) return Push::Rejected;
  // With head_ 62 and size_ 3 this is slot 65 % 64 = 1.
  slots_[(head_ + size_) % kCapacity] = command;
  ++size_;
  return size_ == 1 ? Push::AddedToEmpty : Push::Added;
}

std::optional<Command> CommandQueue::TryPop() {
  std::lock_guard lock(mu_);
  if (size_ == 0) return std::nullopt;
  Command command = slots_[head_];
  head_ = (head_ + 1) % kCapacity;
  --size_;
  return command;
}

}  // namespace orvane::laser
