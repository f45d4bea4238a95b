#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "input/brightness.h"
#include "support/log.h"

namespace orvane::input {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records each change it is asked for.
struct FakeApply {
  std::vector<std::string> runs;
  Error result;
};

class ManualClock final : public Clock {
 public:
  TimePoint Now() override { return now; }
  void Sleep(Duration d) override { now += d; }
  TimePoint now{std::chrono::hours(1)};
};

struct Changer : ::testing::Test {
  std::shared_ptr<FakeApply> runner = std::make_shared<FakeApply>();
  std::vector<std::function<void()>> spawned;
  ManualClock clock;
  BrightnessChanger changer{[r = runner](int64_t delta) {
                              r->runs.push_back("change " + std::to_string(delta));
                              return r->result;
                            },
                            "windows brightness change failed",
                            [this](std::function<void()> t) { spawned.push_back(std::move(t)); }, clock};
  void RunSpawned() {
    auto tasks = std::exchange(spawned, {});
    for (auto& t : tasks) t();
  }
};

TEST_F(Changer, StartReturnsAtOnceAndRunsInTheBackground) {
  log::Capture capture;
  changer.Start(10);
  EXPECT_THAT(runner->runs, IsEmpty());
  ASSERT_EQ(spawned.size(), 1u);
  RunSpawned();
  EXPECT_THAT(runner->runs, ElementsAre("change 10"));
  EXPECT_THAT(capture.Messages(), IsEmpty());  // success writes nothing
}

TEST_F(Changer, OverlappingChangesRunOneAfterTheOtherInOrder) {
  changer.Start(10);
  changer.Start(-10);
  changer.Start(10);
  EXPECT_EQ(spawned.size(), 1u);  // one background task serves the presses in turn
  RunSpawned();
  EXPECT_THAT(runner->runs, ElementsAre("change 10", "change -10", "change 10"));
  changer.Start(-10);  // the task has ended: a new one starts
  EXPECT_EQ(spawned.size(), 1u);
}

TEST_F(Changer, FailureIsLoggedAndLaterChangesStillRun) {
  log::Capture capture;
  runner->result = Error::Of("exit status 1");
  changer.Start(10);
  RunSpawned();
  EXPECT_THAT(capture.Messages(), ElementsAre("windows brightness change failed: exit status 1"));
  // The second run succeeds; two recorded runs show that the earlier failure did not stop the
  // queue.
  runner->result = {};
  changer.Start(-10);
  RunSpawned();
  EXPECT_EQ(runner->runs.size(), 2u);
}

TEST_F(Changer, BacklogBeyondTheLimitIsDroppedWithOneFailureLine) {
  log::Capture capture;
  for (std::size_t i = 0; i < kMaxPendingBrightness + 3; ++i) changer.Start(10);
  EXPECT_THAT(capture.Messages(),
              ElementsAre("windows brightness change failed: too many brightness changes waiting"));
  RunSpawned();
  EXPECT_EQ(runner->runs.size(), kMaxPendingBrightness);
}

// A phone pressing brightness keys as fast as it can on a desktop that cannot change them:
// each failure is logged once a minute, the next line counting those in between.
TEST_F(Changer, ARepeatedFailureIsLoggedOnceAMinuteWithTheCountBetween) {
  log::Capture capture;
  runner->result = Error::Of("exit status 1");
  auto pressAndRun = [&](int times) {
    for (int i = 0; i < times; ++i) changer.Start(10);  // beyond the backlog: "too many" each
    RunSpawned();
  };
  pressAndRun(1000);
  EXPECT_THAT(capture.Messages(),
              ElementsAre("windows brightness change failed: too many brightness changes waiting",
                          "windows brightness change failed: exit status 1"));
  capture.Clear();
  clock.now += kFailureLogInterval - std::chrono::seconds(1);
  pressAndRun(20);
  EXPECT_THAT(capture.Messages(), IsEmpty());
  clock.now += std::chrono::seconds(1);
  pressAndRun(1);
  EXPECT_THAT(capture.Messages(),
              ElementsAre("windows brightness change failed: exit status 1 (19 more since it was last logged)"));
  capture.Clear();

  // A different failure is its own line at once; one that comes after a quiet minute is
  // logged plainly.
  runner->result = Error::Of("exit status 2");
  pressAndRun(1);
  clock.now += 2 * kFailureLogInterval;
  runner->result = Error::Of("exit status 1");
  pressAndRun(1);
  EXPECT_THAT(capture.Messages(), ElementsAre("windows brightness change failed: exit status 2",
                                              "windows brightness change failed: exit status 1"));
}

}  // namespace
}  // namespace orvane::input
