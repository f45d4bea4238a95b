#include "server/input_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include "recording_controller.h"
#include "server/pool_flush_timer.h"
#include "server/worker_pool.h"

namespace orvane::server {
namespace {

using testing::RecordingController;
using Calls = std::vector<std::string>;

// The worker's jobs run only when the test says so; the timer fires only when the test says
// so. Together they drive the worker deterministically.
class FakeTimer : public FlushTimer {
 public:
  void Arm(std::chrono::nanoseconds after, std::function<void()> fire) override {
    period = after;
    pending = std::move(fire);
    ++arms;
  }
  void Cancel() override { pending = nullptr; }
  void Fire() {
    auto f = std::move(pending);
    pending = nullptr;
    if (f) f();
  }
  bool Armed() const { return static_cast<bool>(pending); }
  std::chrono::nanoseconds period{};
  int arms = 0;
  std::function<void()> pending;
};

// Keeps the worker's jobs for the test to run and the flush timer for it to fire; the clock
// is made up unless the test asks for the real one.
class FakeHost final : public QueueHost {
 public:
  explicit FakeHost(bool fakeClock = true) : fakeClock_(fakeClock) {}
  void Post(std::function<void()> job) override {
    std::lock_guard lock(mu);
    jobs.push_back(std::move(job));
  }
  std::unique_ptr<FlushTimer> NewTimer() override {
    auto t = std::make_unique<FakeTimer>();
    timer = t.get();
    return t;
  }
  std::chrono::steady_clock::time_point Now() const override {
    return fakeClock_ ? now : std::chrono::steady_clock::now();
  }
  // Runs the jobs in their order, at most `most` of them, those they post included.
  void Run(int most) {
    for (int n = 0; n < most; ++n) {
      std::function<void()> job;
      {
        std::lock_guard lock(mu);
        if (jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      job();
    }
  }

  std::mutex mu;
  std::deque<std::function<void()>> jobs;
  FakeTimer* timer = nullptr;  // the last one made
  std::chrono::steady_clock::time_point now{};

 private:
  const bool fakeClock_;
};

class QueueTest : public ::testing::Test {
 protected:
  QueueTest() {
    auto [c, cancel] = Context::WithCancel(Context::Background());
    ctx = c;
    cancelCtx = cancel;
    q = InputQueue::New(ctx, ctrl, host);
  }

  // Runs worker jobs until none is left.
  void RunWorker() {
    while (!jobs.empty()) {
      auto job = std::move(jobs.front());
      jobs.erase(jobs.begin());
      job();
    }
  }
  void Tick() {
    ASSERT_NE(timer, nullptr);
    fakeNow += timer->period;  // to the deadline the timer was armed for
    timer->Fire();
    RunWorker();
  }
  InputAction Call(std::string name) {
    return [name](input::Controller& c) { c.KeyTap(name); };
  }
  void Fill(int moves) {
    for (int i = 1; i <= moves; ++i) q->Move(i, 0);
  }
  // A move applied at once opens a flush period: motion within it waits for the tick.
  void StartPeriod() {
    q->Move(0.5, 0);
    RunWorker();
    ASSERT_EQ(ctrl->Calls(), (Calls{"Move(0.5,0)"}));
    ctrl->Clear();
  }

  std::shared_ptr<RecordingController> ctrl = std::make_shared<RecordingController>();
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  std::deque<std::function<void()>>& jobs = host->jobs;
  FakeTimer*& timer = host->timer;
  std::chrono::steady_clock::time_point& fakeNow = host->now;
  Context ctx = Context::Background();
  CancelFunc cancelCtx;
  std::shared_ptr<InputQueue> q;
};

struct Step {
  char op;  // 'm' move, 's' scroll
  double x, y;
};
struct CoalesceCase {
  const char* name;
  std::vector<Step> steps;
  Calls atTick;
};

class CoalesceTest : public QueueTest, public ::testing::WithParamInterface<CoalesceCase> {};

TEST_P(CoalesceTest, OneFlushPerTick) {
  StartPeriod();
  for (const auto& s : GetParam().steps) {
    if (s.op == 'm') q->Move(s.x, s.y);
    else q->Scroll(s.x, s.y);
  }
  RunWorker();
  EXPECT_TRUE(ctrl->Calls().empty()) << "nothing is applied before the tick";
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->period, std::chrono::milliseconds(8));
  Tick();
  EXPECT_EQ(ctrl->Calls(), GetParam().atTick);
}

constexpr double inf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Sums, CoalesceTest,
    ::testing::Values(
        CoalesceCase{"moves_add_up", {{'m', 1, 2}, {'m', 3, -2}}, {"Move(4,0)"}},
        CoalesceCase{"zero_sum_makes_no_call", {{'m', 1, 0}, {'m', -1, 0}}, {}},
        CoalesceCase{"negative_zero_is_nothing", {{'m', -0.0, -0.0}}, {}},
        CoalesceCase{"move_before_scroll", {{'s', 0, 2}, {'m', 1, 1}, {'s', 0, 3}},
                     {"Move(1,1)", "Scroll(0,5)"}},
        CoalesceCase{"opposite_infinities_pass_nan_on", {{'m', inf, 0}, {'m', -inf, 0}},
                     {"Move(nan,0)"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueueTest, IdleQueueArmsNoTimerAndPostsNoJob) {
  EXPECT_TRUE(jobs.empty());
  EXPECT_EQ(timer, nullptr);
  StartPeriod();
  q->Move(1, 0);
  RunWorker();
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->Armed());
  Tick();
  EXPECT_TRUE(timer->Armed()) << "the ticker runs on while motion came in its last period";
  Tick();
  EXPECT_FALSE(timer->Armed()) << "no motion since the last tick, no timer";
  // An action alone arms nothing.
  q->Action(Call("a"), nullptr);
  RunWorker();
  EXPECT_FALSE(timer->Armed());
  EXPECT_EQ(timer->arms, 2);
}

TEST_F(QueueTest, ActionFlushesPendingMotionFirst) {
  StartPeriod();
  q->Move(2, 3);
  q->Scroll(0, 1);
  q->Action(Call("after"), nullptr);
  q->Move(5, 0);
  RunWorker();
  EXPECT_EQ(ctrl->Calls(), (Calls{"Move(2,3)", "Scroll(0,1)", "KeyTap(after)"}));
  Tick();
  EXPECT_EQ(ctrl->Calls().back(), "Move(5,0)");
}

TEST_F(QueueTest, CancelMakesFinalFlushThenFinalActionThenDone) {
  q->SetFinalAction([](input::Controller& c) { c.ButtonUp(input::MouseButton::Left); });
  q->Move(1, 1);
  q->Scroll(2, 2);
  RunWorker();
  bool stopped = false;
  EXPECT_FALSE(q->Stop([&] { stopped = true; })) << "worker still live";
  cancelCtx();
  RunWorker();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(ctrl->Calls(), (Calls{"Move(1,1)", "Scroll(2,2)", "ButtonUp(left)"}));
  EXPECT_TRUE(q->Stop(nullptr)) << "stop after the end returns at once";

  // Afterwards nothing is queued or run, and nothing waits.
  q->Move(1, 0);
  q->Scroll(1, 0);
  EXPECT_TRUE(q->Action(Call("late"), nullptr));
  RunWorker();
  EXPECT_EQ(q->Queued(), 0u);
  EXPECT_EQ(ctrl->Calls().size(), 3u);
}

TEST_F(QueueTest, CancelAbandonsQueuedActions) {
  q->Move(1, 0);
  q->Action(Call("never"), nullptr);
  q->Move(5, 0);
  cancelCtx();
  RunWorker();
  // Motion ahead of the action may still be taken; the action and what follows are not.
  EXPECT_EQ(ctrl->Calls(), (Calls{"Move(1,0)"}));
}

TEST_F(QueueTest, MotionToAnIdleWorkerWakesNoThread) {
  // An idle worker would take each command at once; the sums grow right away, no job is
  // posted, and the tick applies them.
  StartPeriod();
  for (int i = 0; i < 200; ++i) q->Move(1, 0);
  EXPECT_TRUE(jobs.empty());
  EXPECT_EQ(q->Queued(), 0u);
  Tick();
  EXPECT_EQ(ctrl->Calls(), (Calls{"Move(200,0)"}));
  // While the worker has work, motion waits in the queue behind it.
  q->Action(Call("a"), nullptr);
  q->Move(1, 0);
  EXPECT_EQ(q->Queued(), 2u);
  RunWorker();
  Tick();
  EXPECT_EQ(ctrl->Calls(), (Calls{"Move(200,0)", "KeyTap(a)", "Move(1,0)"}));
}

TEST_F(QueueTest, FullOfMotionMergesOldestMotion) {
  // The phone sends while the worker is busy with an action, so the motion waits.
  std::size_t queuedMeanwhile = 0;
  q->Action(
      [&](input::Controller&) {
        Fill(128);
        q->Move(1000, 0);
        queuedMeanwhile = q->Queued();
      },
      nullptr);
  RunWorker();
  EXPECT_EQ(queuedMeanwhile, 128u);
  Tick();
  // 1 + ... + 128, plus the new command: the first was added into the second, not lost.
  EXPECT_EQ(ctrl->Calls(), (Calls{"Move(9256,0)"}));
}

// A run of motion under one lock round is handled command by command as move() and
// scroll() handle it: summed at once for an idle worker, queued and merged while it is busy.
TEST_F(QueueTest, MotionRunIsMoveAndScrollOneByOne) {
  StartPeriod();
  {
    InputQueue::MotionRun run(*q);
    run.Move(1, 2);
    run.Scroll(0, 1);
    run.Move(3, -2);
  }
  EXPECT_TRUE(jobs.empty());
  std::size_t queuedMeanwhile = 0;
  q->Action(
      [&](input::Controller&) {
        {
          InputQueue::MotionRun run(*q);
          for (int i = 1; i <= 129; ++i) run.Move(i, 0);
          run.Scroll(0, 5);
        }
        queuedMeanwhile = q->Queued();
      },
      nullptr);
  RunWorker();
  EXPECT_EQ(queuedMeanwhile, 128u);
  Tick();
  // Before the action: the first run's sums. After it: 1 + ... + 129 (merged, not shed) and
  // the scroll.
  EXPECT_EQ(ctrl->Calls(), (Calls{"Move(4,0)", "Scroll(0,1)", "Move(8385,0)", "Scroll(0,5)"}));
}

TEST_F(QueueTest, FullWithActionAtHeadKeepsItFirstAndMergesTheMotionBehind) {
  q->Action(Call("head"), nullptr);
  Fill(127);
  q->Move(1000, 0);
  EXPECT_EQ(q->Queued(), 128u);
  RunWorker();
  // The action keeps its place before the motion sent after it; no motion is lost.
  EXPECT_EQ(ctrl->Calls(), (Calls{"KeyTap(head)", "Move(9128,0)"}));
}

// Merging never carries motion across an action, and when no run holds two commands of one
// kind the queue grows by at most one Move and one Scroll beyond its capacity.
TEST_F(QueueTest, FullQueueMergesOnlyWithinRunsBetweenActions) {
  std::size_t queuedMeanwhile = 0;
  q->Action(
      [&](input::Controller&) {
        for (int i = 0; i < 64; ++i) {
          q->Move(1, 0);
          q->Action(Call(std::to_string(i)), nullptr);
        }
        for (int i = 0; i < 50; ++i) {
          q->Scroll(0, 1);
          q->Move(2, 0);
        }
        queuedMeanwhile = q->Queued();
      },
      nullptr);
  RunWorker();
  EXPECT_EQ(queuedMeanwhile, 130u);
  auto calls = ctrl->Calls();
  ASSERT_EQ(calls.size(), 130u);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(calls[2 * i], "Move(1,0)");
    EXPECT_EQ(calls[2 * i + 1], "KeyTap(" + std::to_string(i) + ")");
  }
  EXPECT_EQ(calls[128], "Move(100,0)");
  EXPECT_EQ(calls[129], "Scroll(0,50)");
}

TEST_F(QueueTest, FullQueueReceivingActionCompactsMotionAway) {
  for (int i = 0; i < 64; ++i) {
    q->Action(Call(std::string("a").append(std::to_string(i))), nullptr);
    q->Move(1, 0);
  }
  EXPECT_TRUE(q->Action(Call("new"), nullptr));
  EXPECT_EQ(q->Queued(), 65u);
  RunWorker();
  auto calls = ctrl->Calls();
  ASSERT_EQ(calls.size(), 65u) << "no motion is left";
  EXPECT_EQ(calls.front(), "KeyTap(a0)");
  EXPECT_EQ(calls[63], "KeyTap(a63)");
  EXPECT_EQ(calls.back(), "KeyTap(new)");
}

TEST_F(QueueTest, FullOfActionsMakesProducerWaitForTheWorker) {
  for (int i = 0; i < 128; ++i) ASSERT_TRUE(q->Action(Call(std::to_string(i)), nullptr));
  bool resumed = false;
  EXPECT_FALSE(q->Action(Call("waiting"), [&] { resumed = true; }));
  EXPECT_FALSE(resumed);
  RunWorker();
  EXPECT_TRUE(resumed);
  auto calls = ctrl->Calls();
  ASSERT_EQ(calls.size(), 129u);
  EXPECT_EQ(calls[127], "KeyTap(127)");
  EXPECT_EQ(calls[128], "KeyTap(waiting)");
}

// Actions count their bytes: one that would take the queued actions beyond the bound waits
// as for room in a full queue, without compacting motion away; alone, a bigger one goes in.
TEST_F(QueueTest, ActionsBeyondTheByteBoundWait) {
  constexpr std::size_t kHalf = InputQueue::kMaxActionBytes / 2;
  EXPECT_TRUE(q->Action(Call("a"), nullptr, kHalf));
  EXPECT_TRUE(q->Action(Call("b"), nullptr, kHalf));
  q->Move(1, 0);
  InputAction c = Call("c");
  EXPECT_FALSE(q->TryAction(c, 1));
  bool resumed = false;
  EXPECT_FALSE(q->Action(std::move(c), [&] { resumed = true; }, 1));
  RunWorker();
  EXPECT_TRUE(resumed);
  EXPECT_EQ(ctrl->Calls(), (Calls{"KeyTap(a)", "KeyTap(b)", "Move(1,0)", "KeyTap(c)"}));
  EXPECT_TRUE(q->Action(Call("big"), nullptr, 3 * InputQueue::kMaxActionBytes));
  InputAction small = Call("small");
  EXPECT_FALSE(q->TryAction(small, 0)) << "while the queue holds more than the bound, every action waits";
}

TEST_F(QueueTest, CancelReleasesWaitingProducerAndDropsItsAction) {
  for (int i = 0; i < 128; ++i) q->Action(Call(std::to_string(i)), nullptr);
  bool resumed = false;
  EXPECT_FALSE(q->Action(Call("waiting"), [&] { resumed = true; }));
  cancelCtx();
  EXPECT_TRUE(resumed);
  RunWorker();
  EXPECT_TRUE(ctrl->Calls().empty());
}

// Motion that finds the queue at rest is applied at once and opens a period; motion within
// the period waits for its end; the ticker stops a period after the motion does.
TEST_F(QueueTest, MotionAtRestIsAppliedAtOnceAndOpensAPeriod) {
  using std::chrono::milliseconds;
  q->Move(1, 0);
  EXPECT_TRUE(ctrl->Calls().empty()) << "applied by the worker, not by the caller";
  RunWorker();
  EXPECT_EQ(ctrl->Calls(), (Calls{"Move(1,0)"})) << "no tick waited for";
  EXPECT_EQ(timer->period, milliseconds(8));
  q->Move(2, 0);
  q->Scroll(0, 1);
  RunWorker();
  EXPECT_EQ(ctrl->Calls().size(), 1u) << "within the period: waits for its end";
  Tick();  // 8 ms
  EXPECT_EQ(ctrl->Calls(), (Calls{"Move(1,0)", "Move(2,0)", "Scroll(0,1)"}));
  Tick();  // 16 ms, no motion since: stops
  ASSERT_FALSE(timer->Armed());
  fakeNow += milliseconds(3);  // 19 ms: the last flush was 11 ms ago
  q->Move(4, 0);
  RunWorker();
  EXPECT_EQ(ctrl->Calls().back(), "Move(4,0)");
  EXPECT_EQ(timer->period, milliseconds(8)) << "a new period from 19 ms";
}

// A tick that came late leaves the last flush less than a period ago: motion then waits for
// the next point of the grid.
TEST_F(QueueTest, MotionSoonAfterALateFlushWaitsForTheGrid) {
  StartPeriod();
  q->Move(1, 0);
  fakeNow += std::chrono::milliseconds(14);  // the 8 ms tick is handled at 14 ms
  timer->Fire();
  RunWorker();
  Tick();  // 16 ms, no motion since: stops
  ASSERT_FALSE(timer->Armed());
  fakeNow += std::chrono::milliseconds(3);  // 19 ms, 5 after the last flush
  q->Move(1, 0);
  RunWorker();
  EXPECT_EQ(ctrl->Calls(), (Calls{"Move(1,0)"}));
  EXPECT_EQ(timer->period, std::chrono::milliseconds(5)) << "from 19 to the grid's 24 ms";
}

TEST_F(QueueTest, LateTickKeepsTheGrid) {
  StartPeriod();
  q->Move(1, 0);
  RunWorker();
  fakeNow += std::chrono::milliseconds(14);  // the 8 ms tick is handled at 14 ms
  timer->Fire();
  RunWorker();
  q->Move(1, 0);
  RunWorker();
  // As a periodic ticker: a late tick is not made up, and the next one stays on time, so
  // late ticks do not add up into a slower rate.
  EXPECT_EQ(timer->period, std::chrono::milliseconds(2));
}

TEST_F(QueueTest, TickWhileBusyIsNotMadeUp) {
  StartPeriod();
  q->Move(1, 0);
  RunWorker();
  timer->Fire();  // due, but the worker has not run yet
  timer->Fire();  // a second one is no further tick
  q->Move(2, 0);
  RunWorker();
  // The one pending tick flushes what came before the worker got to it.
  EXPECT_EQ(ctrl->Calls(), (Calls{"Move(3,0)"}));
  EXPECT_TRUE(timer->Armed());
  Tick();
  EXPECT_EQ(ctrl->Calls(), (Calls{"Move(3,0)"}));
}

// A handler reading a stream on a timer asks when the next tick falls and whether motion
// streams: Streaming() says when more than one command waits for the tick, NextTick() lies on
// the grid of flush periods, and once a tick finds no motion since the one before, the ticker
// stops.
TEST_F(QueueTest, NextTickAndStreamingTellAReaderWhenToRead) {
  StartPeriod();
  const auto periodStart = fakeNow;
  q->Move(1, 0);
  EXPECT_FALSE(q->Streaming()) << "one command waits: a sparse stream";
  q->Move(1, 0);
  EXPECT_TRUE(q->Streaming());
  EXPECT_TRUE(q->TickArmed());
  EXPECT_EQ(q->NextTick(), periodStart + timer->period);
  Tick();
  EXPECT_EQ(ctrl->Calls(), (Calls{"Move(2,0)"}));
  EXPECT_FALSE(q->Streaming()) << "nothing waits for the next tick yet";
  EXPECT_TRUE(q->TickArmed()) << "motion came since the tick before";
  q->Move(3, 0);
  const auto next = q->NextTick();
  Tick();
  EXPECT_EQ(fakeNow, next);
  Tick();  // no motion since the last tick: the ticker stops
  EXPECT_EQ(ctrl->Calls(), (Calls{"Move(2,0)", "Move(3,0)"}));
  EXPECT_FALSE(q->TickArmed());
  EXPECT_FALSE(q->Streaming());
}

// A connection sets its queue up just after making it, while the server's stop may cancel
// the queue's context from another thread at any moment, even before the set-up is done (the
// connection still being made on its I/O thread). Every other round the cancel has run to
// its end first, with nothing but a relaxed flag between the two threads: the set-up must not
// race the cancel (the tsan build reports such a race), and the final action set runs once.
TEST(QueueCancelOnAnotherThread, TheQueueIsSetUpWhileItIsCancelled) {
  for (int round = 0; round < 40; ++round) {
    auto host = std::make_shared<FakeHost>(/*fakeClock=*/false);
    auto [ctx, cancel] = Context::WithCancel(Context::Background());
    auto q = InputQueue::New(ctx, std::make_shared<RecordingController>(), host);
    std::atomic<bool> cancelled{false};
    std::thread stopper([&cancelled, cancel = cancel] {
      cancel();
      cancelled.store(true, std::memory_order_relaxed);
    });
    const bool cancelFirst = round % 2 == 0;
    if (cancelFirst) {
      while (!cancelled.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
    std::atomic<int> finals{0};
    q->SetFinalAction([&finals](input::Controller&) { finals.fetch_add(1); });
    q->Move(1, 0);
    EXPECT_FALSE(q->Streaming() && cancelFirst) << "round " << round;
    stopper.join();
    host->Run(10);
    EXPECT_TRUE(q->Stop(nullptr)) << "round " << round;
    EXPECT_EQ(finals.load(), 1) << "round " << round;
  }
}

// A job hands its thread back after a batch: with the pool's jobs run in turn, another
// queue's action waits behind one 210 ms double click, or behind a batch of quick actions.
TEST(QueueFairness, ABusyQueueTakesTurnsWithAnother) {
  struct Case {
    std::chrono::milliseconds actionTakes;
    std::size_t otherRunsAfter;
  };
  for (const Case c : {Case{std::chrono::milliseconds(210), 1}, Case{{}, InputQueue::kBatchActions}}) {
    auto pool = std::make_shared<FakeHost>();  // both queues' jobs in one line
    auto& now = pool->now;
    auto ctrl = std::make_shared<RecordingController>();
    auto [ctx, cancel] = Context::WithCancel(Context::Background());
    auto busy = InputQueue::New(ctx, ctrl, pool);
    auto other = InputQueue::New(ctx, ctrl, pool);
    for (int i = 0; i < 100; ++i) {
      busy->Action(
          [&, c](input::Controller& ctl) {
            ctl.KeyTap("busy");
            now += c.actionTakes;
          },
          nullptr);
    }
    other->Action([](input::Controller& ctl) { ctl.KeyTap("other"); }, nullptr);
    pool->Run(1000);
    auto calls = ctrl->Calls();
    ASSERT_EQ(calls.size(), 101u);
    auto at = std::find(calls.begin(), calls.end(), "KeyTap(other)") - calls.begin();
    EXPECT_EQ(static_cast<std::size_t>(at), c.otherRunsAfter);
    cancel();
    pool->Run(10);
  }
}

// The real pieces together: jobs and the timer on the pool.
TEST(QueueRealTimer, MotionReachesControllerAndActionsKeepOrder) {
  auto pool = std::make_shared<WorkerPool>(4);
  auto ctrl = std::make_shared<RecordingController>();
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  auto q = InputQueue::New(ctx, ctrl, NewPoolQueueHost(pool));
  q->Move(3, 4);
  auto calls = ctrl->WaitFor(1);
  EXPECT_EQ(calls, (Calls{"Move(3,4)"}));
  for (int i = 0; i < 2000; ++i) {
    q->Move(1, 0);
    if (i % 100 == 0) {
      q->Action([i](input::Controller& c) { c.KeyTap(std::to_string(i)); }, nullptr);
    }
  }
  // Arrival is checked here; the order under overload is the hand-driven tests' concern.
  std::set<std::string> taps;
  for (int spins = 0; taps.size() < 20 && spins < 100; ++spins) {
    ctrl->WaitFor(ctrl->Calls().size() + 1, std::chrono::seconds(1));
    taps.clear();
    for (const auto& c : ctrl->Calls()) {
      if (c.rfind("KeyTap(", 0) == 0) {
        EXPECT_TRUE(taps.insert(c).second) << c << " ran twice";
      }
    }
  }
  EXPECT_EQ(taps.size(), 20u);
  cancel();
  q->StopAndWait();
}

}  // namespace
}  // namespace orvane::server
