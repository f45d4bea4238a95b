#pragma once
// A controller that records each call as text ("Move(4,0)", "Click(left)"), for tests. It
// keeps button generations as the desktop controller does.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "input/button_generations.h"
#include "input/controller.h"

namespace orvane::server::testing {

class RecordingController : public input::Controller {
 public:
  void Move(double dx, double dy) override { Add("Move(" + Num(dx) + "," + Num(dy) + ")"); }
  void Scroll(double dx, double dy) override { Add("Scroll(" + Num(dx) + "," + Num(dy) + ")"); }
  void Click(input::MouseButton b) override {
    generations_.Touch(b);
    Add("Click(" + Name(b) + ")");
  }
  void DoubleClick(input::MouseButton b) override {
    generations_.Touch(b);
    Add("DoubleClick(" + Name(b) + ")");
  }
  input::ButtonGeneration ButtonDown(input::MouseButton b) override {
    // The press counts before it is seen, as on the desktop: a test that saw it knows that a
    // release by another connection finds the button taken.
    const input::ButtonGeneration pressed = generations_.Touch(b);
    Add("ButtonDown(" + Name(b) + ")");
    return pressed;
  }
  void ButtonUp(input::MouseButton b) override {
    generations_.Touch(b);
    Add("ButtonUp(" + Name(b) + ")");
  }
  // A release it makes is recorded as ButtonUp; one it declines, not at all.
  void ReleaseIfLast(input::MouseButton b, input::ButtonGeneration pressed) override {
    if (generations_.TakeIfLast(b, pressed)) Add("ButtonUp(" + Name(b) + ")");
  }
  void ClickCount(input::MouseButton b, int64_t n) override {
    generations_.Touch(b);
    Add("ClickCount(" + Name(b) + "," + std::to_string(n) + ")");
  }
  void KeyTap(const std::string& k) override { Add("KeyTap(" + k + ")"); }
  void Shortcut(const std::vector<std::string>& mods, const std::string& k) override {
    std::string s = "Shortcut(";
    for (const auto& m : mods) s += m + "+";
    Add(s + k + ")");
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

  static std::string Name(input::MouseButton b) { return std::string(input::ButtonName(b)); }
  static std::string Num(double v) {
    if (std::isnan(v)) return "nan";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
  }

 private:
  void Add(std::string call) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
    cv_.notify_all();
  }
  input::ButtonGenerations generations_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> calls_;
};

}  // namespace orvane::server::testing
