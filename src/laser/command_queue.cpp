#include "laser/command_queue.h"

#include <utility>

namespace orvane::laser {

CommandQueue::Push CommandQueue::TryPush(command cmd) {
  std::lock_guard lock(mu_);
  if (size_ == capacity) return Push::Rejected;
  slots_[(head_ + size_) % capacity] = std::move(cmd);
  ++size_;
  return size_ == 1 ? Push::AddedToEmpty : Push::Added;
}

std::optional<command> CommandQueue::TryPop() {
  std::lock_guard lock(mu_);
  if (size_ == 0) return std::nullopt;
  command cmd = std::move(slots_[head_]);
  head_ = (head_ + 1) % capacity;
  --size_;
  return cmd;
}

}  // namespace orvane::laser
