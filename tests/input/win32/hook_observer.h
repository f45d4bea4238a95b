#pragma once
// Watches injected input from a thread of its own through low-level mouse and keyboard
// hooks, as another program on the desktop would see it.
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::input::testing {

class HookObserver {
 public:
  HookObserver();  // returns once both hooks are installed
  ~HookObserver();

  // Waits (bounded) until at least n events were seen, then takes them all.
  std::vector<std::string> Take(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5));
  bool Installed() const { return installed_; }

  void Add(std::string e);

 private:
  std::thread thread_;
  unsigned long threadId_ = 0;
  bool installed_ = false;
  std::mutex mu_;
  std::vector<std::string> events_;
};

}  // namespace orvane::input::testing
