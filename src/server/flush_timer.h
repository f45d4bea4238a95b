#pragma once
// The one-shot timer an input queue arms while motion is pending. Tests drive a fake.
#include <chrono>
#include <functional>
#include <memory>

namespace orvane::server {

class FlushTimer {
 public:
  virtual ~FlushTimer() = default;
  // Calls `fire` once, `after` from now, unless cancelled first. Not called again before
  // `fire` has run or Cancel has been called.
  virtual void Arm(std::chrono::nanoseconds after, std::function<void()> fire) = 0;
  virtual void Cancel() = 0;
};

}  // namespace orvane::server
