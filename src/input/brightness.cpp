#include "input/brightness.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "support/log.h"

namespace orvane::input {

struct BrightnessChanger::State {
  std::function<Error(int64_t)> apply;
  std::string failurePrefix;
  Spawn spawn;
  Clock* clock = nullptr;
  std::mutex mu;
  std::deque<int64_t> pending;
  bool running = false;
  struct Failure {
    std::string text;
    Clock::TimePoint logged;
    uint64_t unlogged = 0;
  };
  std::vector<Failure> failures;  // those logged lately

  // Under mu.
  void Fail(const std::string& text) {
    const Clock::TimePoint now = clock->Now();
    auto it = std::find_if(failures.begin(), failures.end(), [&](const Failure& f) { return f.text == text; });
    if (it != failures.end() && now - it->logged < kFailureLogInterval) {
      ++it->unlogged;
      return;
    }
    if (it == failures.end()) {
      if (failures.size() >= kTrackedFailures) {
        failures.erase(std::min_element(failures.begin(), failures.end(),
                                        [](const Failure& a, const Failure& b) { return a.logged < b.logged; }));
      }
      failures.push_back({text, now});
      it = failures.end() - 1;
    }
    if (it->unlogged == 0) {
      log::Printf("%s: %s", failurePrefix.c_str(), text.c_str());
    } else {
      log::Printf("%s: %s (%llu more since it was last logged)", failurePrefix.c_str(), text.c_str(),
                  static_cast<unsigned long long>(it->unlogged));
    }
    it->logged = now;
    it->unlogged = 0;
  }

  void Drain() {
    for (;;) {
      int64_t delta;
      {
        std::lock_guard lock(mu);
        if (pending.empty()) {
          running = false;
          return;
        }
        delta = pending.front();
        pending.pop_front();
      }
      if (Error err = apply(delta); err.Failed()) {
        std::lock_guard lock(mu);
        Fail(err.Text());
      }
    }
  }
};

BrightnessChanger::BrightnessChanger(std::function<Error(int64_t)> apply, std::string failurePrefix, Spawn spawn,
                                     Clock& clock)
    : state_(std::make_shared<State>()) {
  state_->apply = std::move(apply);
  state_->failurePrefix = std::move(failurePrefix);
  state_->clock = &clock;
  state_->spawn = spawn ? std::move(spawn) : [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
}

void BrightnessChanger::Start(int64_t delta) {
  {
    std::lock_guard lock(state_->mu);
    if (state_->running && state_->pending.size() >= kMaxPendingBrightness) {
      state_->Fail("too many brightness changes waiting");
      return;
    }
    state_->pending.push_back(delta);
    if (state_->running) return;
    state_->running = true;
  }
  // The task keeps the state alive while it runs.
  state_->spawn([state = state_] { state->Drain(); });
}

}  // namespace orvane::input
