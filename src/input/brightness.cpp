/*
 * Queues brightness changes and applies them one at a time: Start appends a delta and spawns Drain
 * only when none is running, and both settle that under the same mutex.
 */
#include "input/brightness.h"

#include <deque>
#include <mutex>
#include <thread>

#include "support/log.h"

namespace orvane::input {

struct BrightnessChanger::State {
  std::function<Error(int64_t)> apply;
  std::string failurePrefix;
  Spawn spawn;
  std::mutex mu;
  std::deque<int64_t> pending;
  bool running = false;

  void Drain() {
    for (;;) {
      int64_t delta;
      {
        std::lock_guard lock(mu);
        // The empty check and clearing running share one lock, so a concurrent Start either leaves
        // its delta for this loop or sees running false and spawns a new task.
        if (pending.empty()) {
          running = false;
          return;
        }
        delta = pending.front();
        pending.pop_front();
      }
      // Runs with the mutex released, so a slow change doesn't block Start.
      if (Error err = apply(delta); err.Failed()) {
        log::Printf("%s: %s", failurePrefix.c_str(), err.Text().c_str());
      }
    }
  }
};

BrightnessChanger::BrightnessChanger(std::function<Error(int64_t)> apply, std::string failurePrefix, Spawn spawn)
    : state_(std::make_shared<State>()) {
  state_->apply = std::move(apply);
  state_->failurePrefix = std::move(failurePrefix);
  state_->spawn = spawn ? std::move(spawn) : [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
}

void BrightnessChanger::Start(int64_t delta) {
  {
    std::lock_guard lock(state_->mu);
    // The delta being applied has already left pending, so ten more can wait behind it.
    if (state_->running && state_->pending.size() >= kMaxPendingBrightness) {
      log::Printf("%s: %s", state_->failurePrefix.c_str(), "too many brightness changes waiting");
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
