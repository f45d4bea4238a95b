#pragma once
// A controller that records each call as text ("Move(4,0)", "Click(left)"), for tests.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "input/controller.h"

namespace orvane::server::testing {

class RecordingController : public input::Controller {
 public:
  void Move(double dx, double dy) override { add("Move(" + num(dx) + "," + num(dy) + ")"); }
  void Scroll(double dx, double dy) override { add("Scroll(" + num(dx) + "," + num(dy) + ")"); }
  void Click(const std::string& b) override { add("Click(" + b + ")"); }
  void DoubleClick(const std::string& b) override { add("DoubleClick(" + b + ")"); }
  void ButtonDown(const std::string& b) override { add("ButtonDown(" + b + ")"); }
  void ButtonUp(const std::string& b) override { add("ButtonUp(" + b + ")"); }
  void ClickCount(const std::string& b, int64_t n) override {
    add("ClickCount(" + b + "," + std::to_string(n) + ")");
  }
  void KeyTap(const std::string& k) override { add("KeyTap(" + k + ")"); }
  void Shortcut(const std::vector<std::string>& mods, const std::string& k) override {
    std::string s = "Shortcut(";
    for (const auto& m : mods) s += m + "+";
    add(s + k + ")");
  }

  std::vector<std::string> Calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    calls_.clear();
  }
  // Waits (bounded) until at least `n` calls have been made; the calls made by then.
  std::vector<std::string> WaitFor(size_t n, std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, limit, [&] { return calls_.size() >= n; });
    return calls_;
  }

  static std::string num(double v) {
    if (std::isnan(v)) return "nan";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
  }

 private:
  void add(std::string call) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
    cv_.notify_all();
  }
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> calls_;
};

}  // namespace orvane::server::testing
