#include "server/worker_pool.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "server/pool_flush_timer.h"
#include "server/worker_shares.h"

namespace orvane::server {
namespace {

using std::chrono::hours;
using std::chrono::seconds;
using std::chrono::steady_clock;

// Bounded, so a timer that never runs fails the test instead of hanging it.
template <typename T>
T Await(std::future<T>& f) {
  EXPECT_EQ(f.wait_for(seconds(10)), std::future_status::ready);
  return f.get();
}

// A tick and the flush it posts share one thread: the callback's job wakes no other.
TEST(WorkerPoolTimers, AJobPostedByATimerRunsOnItsThread) {
  WorkerPool pool(4);
  std::promise<std::pair<std::thread::id, std::thread::id>> ran;
  pool.RunAt(steady_clock::now(), [&] {
    const auto timerThread = std::this_thread::get_id();
    pool.Post([&ran, timerThread] { ran.set_value({timerThread, std::this_thread::get_id()}); });
  });
  auto f = ran.get_future();
  auto [timerThread, jobThread] = Await(f);
  EXPECT_EQ(timerThread, jobThread);
  EXPECT_EQ(pool.Threads(), 1u);
}

// A flush at once arms the next tick from its job: that job's thread keeps it.
TEST(WorkerPoolTimers, ATimerArmedByAJobRunsOnItsThread) {
  WorkerPool pool(4);
  std::promise<std::pair<std::thread::id, std::thread::id>> ran;
  pool.Post([&] {
    const auto jobThread = std::this_thread::get_id();
    pool.RunAt(steady_clock::now(), [&ran, jobThread] { ran.set_value({jobThread, std::this_thread::get_id()}); });
  });
  auto f = ran.get_future();
  auto [jobThread, timerThread] = Await(f);
  EXPECT_EQ(jobThread, timerThread);
  EXPECT_EQ(pool.Threads(), 1u);
}

// The thread waiting for a far timer is woken for an earlier one armed later.
TEST(WorkerPoolTimers, AnEarlierTimerIsNotHeldBehindALaterOne) {
  WorkerPool pool(4);
  bool farRan = false;
  pool.RunAt(steady_clock::now() + hours(1), [&] { farRan = true; });
  std::promise<void> near;
  pool.RunAt(steady_clock::now() + std::chrono::milliseconds(1), [&] { near.set_value(); });
  auto f = near.get_future();
  Await(f);
  EXPECT_FALSE(farRan);
}

TEST(WorkerPoolTimers, CancelStopsATimerThatHasNotRun) {
  WorkerPool pool(2);
  bool ran = false;
  auto id = pool.RunAt(steady_clock::now() + hours(1), [&] { ran = true; });
  EXPECT_TRUE(pool.Cancel(id));
  EXPECT_FALSE(pool.Cancel(id));

  std::promise<void> done;
  auto due = pool.RunAt(steady_clock::now(), [&] { done.set_value(); });
  auto f = done.get_future();
  Await(f);
  EXPECT_FALSE(pool.Cancel(due)) << "it has run";
  EXPECT_FALSE(ran);
}

// A queue's flush timer may outlive the pool (the connection's frame goes last).
TEST(WorkerPoolTimers, AFlushTimerOutlivingItsPoolNeverFires) {
  auto pool = std::make_unique<WorkerPool>(1);
  auto timer = NewPoolFlushTimer(pool->Timers());
  bool ran = false;
  timer->Arm(hours(1), [&] { ran = true; });
  pool.reset();
  timer->Cancel();
  timer->Arm(std::chrono::nanoseconds(0), [&] { ran = true; });
  timer.reset();
  EXPECT_FALSE(ran);
}

// With every thread busy a due timer waits for the first to be free, and runs then.
TEST(WorkerPoolTimers, ADueTimerWaitsForABusyThread) {
  WorkerPool pool(1);
  std::promise<void> release;
  std::promise<void> started;
  std::vector<std::string> order;
  std::mutex mu;
  pool.Post([&] {
    started.set_value();
    release.get_future().wait();
    std::lock_guard lock(mu);
    order.push_back("job");
  });
  started.get_future().wait();
  std::promise<void> fired;
  pool.RunAt(steady_clock::now(), [&] {
    std::lock_guard lock(mu);
    order.push_back("timer");
    fired.set_value();
  });
  EXPECT_EQ(pool.Threads(), 1u);
  release.set_value();
  auto f = fired.get_future();
  Await(f);
  std::lock_guard lock(mu);
  EXPECT_EQ(order, (std::vector<std::string>{"job", "timer"}));
}

// One source runs at most its share of jobs at once, the rest in order as its own end;
// another source's job is not held behind them.
TEST(WorkerShares, OneSourceRunsItsShareAndNoMore) {
  std::vector<std::function<void()>> posted;  // the pool: the test runs each job itself
  auto shares = WorkerShares::New([&](std::function<void()> job) { posted.push_back(std::move(job)); }, 2);
  std::vector<int> ran;  // the first source's jobs 0 to 3, the other's 9
  for (int i = 0; i < 4; ++i) shares->Run("10.0.0.2", [&ran, i] { ran.push_back(i); });
  shares->Run("fd00::/64", [&] { ran.push_back(9); });
  ASSERT_EQ(posted.size(), 3u) << "two of the first source's, and the other's";
  const auto runPosted = [&](std::size_t i) {
    auto job = std::move(posted[i]);
    job();
  };
  runPosted(2);
  runPosted(0);
  ASSERT_EQ(posted.size(), 4u) << "the next of the first source's starts as one of its own ends";
  runPosted(1);
  runPosted(3);
  ASSERT_EQ(posted.size(), 5u);
  runPosted(4);
  EXPECT_EQ(ran, (std::vector<int>{9, 0, 1, 2, 3}));
  shares->Run("10.0.0.2", [&] { ran.push_back(4); });
  EXPECT_EQ(posted.size(), 6u) << "nothing left running: straight to the pool";
}

}  // namespace
}  // namespace orvane::server
