// The input queue under a flood of motion, with the real pool and the real flush timer:
//  - the cost of move() on the handler side;
//  - 100,000 moves spread over one second: how many controller calls they become (at most
//    the first move's flush at once, one Move per 8 ms tick and the final flush: 127), and
//    the measured flush interval.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "server/pool_flush_timer.h"
#include "server/input_queue.h"
#include "server/worker_pool.h"

using namespace orvane;
using namespace orvane::server;
using Clock = std::chrono::steady_clock;

namespace {

class CountingController : public input::Controller {
 public:
  void Move(double dx, double) override {
    std::lock_guard lock(mu);
    moves.push_back(Clock::now());
    sum += dx;
  }
  void Scroll(double, double) override {}
  void Click(orvane::input::MouseButton) override {}
  void DoubleClick(orvane::input::MouseButton) override {}
  orvane::input::ButtonGeneration ButtonDown(orvane::input::MouseButton) override { return 0; }
  void ButtonUp(orvane::input::MouseButton) override {}
  void ReleaseIfLast(orvane::input::MouseButton, orvane::input::ButtonGeneration) override {}
  void ClickCount(orvane::input::MouseButton, int64_t) override {}
  void KeyTap(const std::string&) override {}
  void Shortcut(const std::vector<std::string>&, const std::string&) override {}

  std::mutex mu;
  std::vector<Clock::time_point> moves;
  double sum = 0;
};

struct Rig {
  std::shared_ptr<WorkerPool> pool = std::make_shared<WorkerPool>(4);
  std::shared_ptr<InputQueue> Queue(const Context& ctx, std::shared_ptr<input::Controller> c) {
    return InputQueue::New(ctx, std::move(c), NewPoolQueueHost(pool));
  }
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main() {
  Rig rig;

  // 1. Handler-side cost of move(), worker running alongside.
  {
    auto ctrl = std::make_shared<CountingController>();
    auto [ctx, cancel] = Context::WithCancel(Context::Background());
    auto q = rig.Queue(ctx, ctrl);
    constexpr int n = 1'000'000;
    auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) q->Move(1, 0);
    auto t1 = Clock::now();
    cancel();
    q->StopAndWait();
    double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / n;
    std::printf("move() on the handler side: %.1f ns per call (%d calls, %zu Move calls)\n", ns,
                n, ctrl->moves.size());
  }

  // 2. 100,000 moves over one second: 100 every millisecond.
  {
    auto ctrl = std::make_shared<CountingController>();
    auto [ctx, cancel] = Context::WithCancel(Context::Background());
    auto q = rig.Queue(ctx, ctrl);
    auto start = Clock::now();
    for (int ms = 0; ms < 1000; ++ms) {
      for (int i = 0; i < 100; ++i) q->Move(1, 0);
      std::this_thread::sleep_until(start + std::chrono::milliseconds(ms + 1));
    }
    auto sent = Clock::now();
    cancel();
    q->StopAndWait();
    std::vector<double> gaps;
    for (size_t i = 1; i < ctrl->moves.size(); ++i) {
      gaps.push_back(std::chrono::duration<double, std::milli>(ctrl->moves[i] - ctrl->moves[i - 1]).count());
    }
    // The last gap is the final flush on cancellation, not a tick.
    if (!gaps.empty()) gaps.pop_back();
    double mean = 0;
    for (double g : gaps) mean += g;
    if (!gaps.empty()) mean /= static_cast<double>(gaps.size());
    std::printf("100000 moves over %.0f ms -> %zu Move calls (limit 127), sum of dx %.0f\n",
                std::chrono::duration<double, std::milli>(sent - start).count(), ctrl->moves.size(),
                ctrl->sum);
    std::printf("flush interval: mean %.2f ms, median %.2f ms, p10 %.2f ms, p90 %.2f ms, min %.2f ms (period 8 ms)\n",
                mean, Percentile(gaps, 0.5), Percentile(gaps, 0.1), Percentile(gaps, 0.9),
                Percentile(gaps, 0.0));
    return ctrl->moves.size() <= 127 ? 0 : 1;
  }
}
