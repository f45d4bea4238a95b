#include "laser/service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "fake_overlay_window.h"
#include "laser/cond_wakeup.h"
#include "laser/overlay_window.h"

namespace orvane::laser {
namespace {

// Lets the test own a fake window that the service's thread drives, and wait until that
// thread has done enough. The wait has a generous bound so that a fault fails the test
// instead of hanging it; it asserts nothing about time.
class Harness {
 public:
  FakeOverlayWindow fake;
  std::atomic<int> windowsMade{0};

  Service::WindowFactory Factory() {
    return [this] {
      windowsMade.fetch_add(1);
      return std::make_unique<Forwarder>(*this);
    };
  }

  // Blocks until the service thread has placed the window `n` times.
  bool WaitForPlacements(size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return placements_ >= n; });
  }

 private:
  class Forwarder final : public OverlayWindow {
   public:
    explicit Forwarder(Harness& h) : h_(h) {}

   private:
    template <typename F>
    auto Locked(F f) {
      std::lock_guard lock(h_.mu_);
      return f();
    }

   public:
    std::vector<Monitor> Monitors() override { return Locked([&] { return h_.fake.Monitors(); }); }
    bool Create(int32_t l, int32_t t, std::function<void()> dc) override {
      return Locked([&] { return h_.fake.Create(l, t, std::move(dc)); });
    }
    void Place(int32_t l, int32_t t, uint32_t flags) override {
      Locked([&] {
        h_.fake.Place(l, t, flags);
        ++h_.placements_;
      });
      h_.cv_.notify_all();
    }
    void Hide() override { Locked([&] { h_.fake.Hide(); }); }
    void Repaint() override { Locked([&] { h_.fake.Repaint(); }); }
    void PumpMessages() override { Locked([&] { h_.fake.PumpMessages(); }); }

   private:
    Harness& h_;
  };

  std::mutex mu_;
  std::condition_variable cv_;
  size_t placements_ = 0;
};

TEST(Service, SixtyFiveCommandsBeforeTheThreadRunsKeepTheFirst64InOrder) {
  Harness h;
  h.fake.screen = {100000, 100000};  // room for every offset below without clamping
  std::vector<int32_t> expectedLeft;
  {
    Service service(h.Factory(), std::make_unique<CondWakeup>());
    int32_t x = 0;
    for (int i = 0; i < 65; ++i) {
      // 900 * (i + 1) pixels, alternating in sign: any reordering changes the path.
      const double pitch = (i % 2 == 0 ? 0.25 : -0.25) * (i + 1);
      service.Send(Move{pitch, 0});
      x += (i % 2 == 0 ? 900 : -900) * (i + 1);
      if (i < 64) expectedLeft.push_back(50000 + x - 7);
    }
    EXPECT_EQ(h.windowsMade.load(), 0);  // sending alone starts nothing
    service.EnsureStarted();
    ASSERT_TRUE(h.WaitForPlacements(64));
  }  // joins the thread: the fake is ours again

  std::vector<int32_t> placedLeft;
  const auto& calls = h.fake.calls;
  ASSERT_EQ(calls.front().what, "create");
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].what != "place") continue;
    placedLeft.push_back(calls[i].left);
    ASSERT_LT(i + 1, calls.size());
    EXPECT_EQ(calls[i + 1].what, "pump") << "no pump right after command " << placedLeft.size();
  }
  EXPECT_EQ(placedLeft, expectedLeft);  // the 65th was dropped
}

TEST(Service, RacingFirstCallsStartOneThreadAndLoseNoCommand) {
  constexpr int kSenders = 8;
  Harness h;
  {
    Service service(h.Factory(), std::make_unique<CondWakeup>());
    std::latch go(kSenders);
    std::vector<std::thread> senders;
    for (int i = 0; i < kSenders; ++i) {
      senders.emplace_back([&] {
        go.arrive_and_wait();
        service.Post(Move{0.01, 0});
      });
    }
    for (auto& t : senders) t.join();
    ASSERT_TRUE(h.WaitForPlacements(kSenders));
    // Commands sent after the thread has gone idle wake it again.
    service.Post(Calibrate{});
    ASSERT_TRUE(h.WaitForPlacements(kSenders + 1));
  }
  EXPECT_EQ(h.windowsMade.load(), 1);
  EXPECT_EQ(h.fake.left, 953);
  EXPECT_TRUE(h.fake.visible);
}

TEST(Service, APickIsCarriedOutOnTheOverlayThreadAndTheWatcherHearsItUntilReplaced) {
  Harness h;
  h.fake.monitors = {{"laptop", "Laptop", {0, 120, 1920, 1080}, true, false},
                     {"projector", "Projector", {1920, 0, 1280, 1024}, false, false},
                     {"side", "Side", {3200, 600, 800, 600}, false, false}};
  std::mutex mu;
  std::condition_variable cv;
  std::vector<ScreenState> heard;
  const auto heardPick = [&](const char* id) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10),
                       [&] { return !heard.empty() && heard.back().chosenId == id && heard.back().current; });
  };
  {
    Service service(h.Factory(), std::make_unique<CondWakeup>());
    service.WatchScreens([&](const ScreenState& s) {
      std::lock_guard lock(mu);
      heard.push_back(s);
      cv.notify_all();
    });
    service.ChooseScreen("side");  // starts the thread
    ASSERT_TRUE(heardPick("side"));
    EXPECT_EQ(heard.back().current, 2u);
    EXPECT_EQ(heard.back().automatic, 1u);
    service.Post(Show{});
    ASSERT_TRUE(h.WaitForPlacements(1));
    // A watcher that comes later hears the last state at once; the one it replaced no more.
    std::vector<ScreenState> later;
    service.WatchScreens([&](const ScreenState& s) { later.push_back(s); });
    ASSERT_EQ(later.size(), 1u);
    const size_t before = heard.size();
    service.ChooseScreen("");
    service.Post(Calibrate{});
    // The pick and the command reach the thread by two ways, so it may serve them in either
    // order: the pick re-places the shown dot and the calibration places it, three placements
    // in all, and either order ends at the projector's centre.
    ASSERT_TRUE(h.WaitForPlacements(3));
    service.WatchScreens({});  // the thread has told `later`: a second state, then nothing
    EXPECT_EQ(later.size(), 2u);
    EXPECT_EQ(later.back().current, 1u);
    EXPECT_EQ(heard.size(), before);
  }
  EXPECT_EQ(h.fake.left, 1920 + 640 - 7);  // the projector's centre
}

// An overlay on this platform's window, as the program's main owns one: the operations
// return at once from any thread, also with more commands than the queue holds, and the
// service then stops.
TEST(PlatformOverlay, OperationsReturnAtOnceFromAnyThread) {
  Service overlay(NewPlatformWindow, NewPlatformWakeup());
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&overlay] {
      for (int i = 0; i < 100; ++i) {
        overlay.Post(Show{});
        overlay.Post(Move{1e300, -1e300});
        overlay.Post(Calibrate{});
        overlay.Post(Hide{});
      }
    });
  }
  for (auto& t : senders) t.join();
}

}  // namespace
}  // namespace orvane::laser
