#pragma once
// Waiting in end-to-end tests for a condition that another thread or process reaches on its
// own: polled, and bounded so that a fault fails the test instead of hanging it.
#include <chrono>
#include <thread>

namespace orvane::tests {

// Whether `condition` holds within `limit`, looked at every 2 ms.
template <class Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace orvane::tests
