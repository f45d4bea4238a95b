#pragma once
// A Wakeup for a thread that has no window messages to wait for.
#include <condition_variable>
#include <mutex>

#include "laser/overlay_window.h"

namespace orvane::laser {

class CondWakeup final : public Wakeup {
 public:
  void Notify() override;
  void Wait() override;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool notified_ = false;
};

}  // namespace orvane::laser
