#include "support/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orvane {
namespace {

TEST(Context, CancellingParentCancelsEveryDescendantButNotSiblingsUp) {
  auto [app, cancelApp] = Context::WithCancel(Context::Background());
  auto [server, cancelServer] = Context::WithCancel(app);
  auto [conn, cancelConn] = Context::WithCancel(server);
  auto [other, cancelOther] = Context::WithCancel(app);

  cancelConn();
  EXPECT_TRUE(conn.Cancelled());
  EXPECT_FALSE(server.Cancelled());

  cancelApp();
  EXPECT_TRUE(server.Cancelled());
  EXPECT_TRUE(other.Cancelled());
  EXPECT_FALSE(Context::Background().Cancelled());
  cancelApp();  // twice is harmless
}

TEST(Context, ChildOfCancelledParentStartsCancelled) {
  auto [parent, cancel] = Context::WithCancel(Context::Background());
  cancel();
  auto [child, cancelChild] = Context::WithCancel(parent);
  EXPECT_TRUE(child.Cancelled());
}

// A thread that returns from a wait while its cancel callback still runs on the cancelling
// thread must wait for that callback to finish: the standard library's removal of the
// callback waits on a semaphore, whose wake-up must never be lost (the Windows build's
// libstdc++ could lose it, and the join below then hung for good).
TEST(Context, RemovingACallbackThatRunsOnTheCancellingThreadNeverHangs) {
  for (int i = 0; i < 3000; ++i) {
    auto [ctx, cancel] = Context::WithCancel(Context::Background());
    std::atomic<bool> registered{false};
    std::thread waiter([&, spins = (i % 50) * 100] {
      auto reg = ctx.OnCancel([spins] {
        std::atomic<int> k{0};
        while (k.fetch_add(1, std::memory_order_relaxed) < spins) {
        }
      });
      registered = true;
      while (!ctx.Cancelled()) std::this_thread::yield();
    });
    while (!registered) std::this_thread::yield();
    cancel();
    waiter.join();
  }
}

TEST(Context, WaitAndOnCancelWakeOnCancellation) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::atomic<int> fired{0};
  auto reg = ctx.OnCancel([&] { fired++; });
  std::thread waiter([c = ctx] { c.Wait(); });
  // Nothing is cancelled yet, so this wait runs out and gives false; the one-hour wait below gives
  // true without waiting.
  EXPECT_FALSE(ctx.WaitFor(std::chrono::milliseconds(1)));
  cancel();
  // The join returns only once Wait has woken.
  waiter.join();
  EXPECT_EQ(fired.load(), 1);
  EXPECT_TRUE(ctx.WaitFor(std::chrono::hours(1)));
}

}  // namespace
}  // namespace orvane
