#pragma once
// The bounded first-in first-out queue between the senders (any thread) and the overlay
// thread. Pushing never waits for room: a full queue rejects the command.
#include <array>
#include <cstddef>
#include <mutex>
#include <optional>

#include "laser/command.h"

namespace orvane::laser {

class CommandQueue {
 public:
  static constexpr size_t kCapacity = 64;

  enum class Push { Rejected, Added, AddedToEmpty };
  // Adds the command at the back unless the queue already holds kCapacity commands. AddedToEmpty
  // tells the sender that the consumer may be waiting and needs a wake-up.
  Push TryPush(Command command);
  std::optional<Command> TryPop();

 private:
  std::mutex mu_;
  std::array<Command, kCapacity> slots_;
  size_t head_ = 0;
  size_t size_ = 0;
};

}  // namespace orvane::laser
