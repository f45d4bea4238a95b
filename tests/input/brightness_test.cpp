/*
 * Checks how BrightnessChanger queues its work. Start queues a change and hands a task to the
 * spawner when none is outstanding. The fixture keeps these tasks in a vector and runs them on
 * request, so queueing is tested without threads.
 */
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

struct Changer : ::testing::Test {
  // Shared with the lambda inside the changer, so a result set later by the test is seen by the
  // next change.
  std::shared_ptr<FakeApply> runner = std::make_shared<FakeApply>();
  std::vector<std::function<void()>> spawned;
  BrightnessChanger changer{[r = runner](int64_t delta) {
                              r->runs.push_back("change " + std::to_string(delta));
                              return r->result;
                            },
                            "windows brightness change failed",
                            [this](std::function<void()> t) { spawned.push_back(std::move(t)); }};
  // Emptying the vector first means a task spawned during the run lands in the new vector, not in
  // the one being iterated, and waits for the next call.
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

TEST_F(Changer, BacklogBeyondTheLimitIsDroppedWithTheFailureLine) {
  log::Capture capture;
  // No task has run yet, so accepted changes all count towards the limit. The last three are
  // refused inside Start, with one log line apiece.
  for (std::size_t i = 0; i < kMaxPendingBrightness + 3; ++i) changer.Start(10);
  EXPECT_THAT(capture.Messages(),
              ElementsAre("windows brightness change failed: too many brightness changes waiting",
                          "windows brightness change failed: too many brightness changes waiting",
                          "windows brightness change failed: too many brightness changes waiting"));
  RunSpawned();
  EXPECT_EQ(runner->runs.size(), kMaxPendingBrightness);
}

}  // namespace
}  // namespace orvane::input
