// The Win32 sink when Windows refuses injected input and cursor calls (the lock screen, a
// UAC prompt or an administrator window has the focus): stand-in system calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "input/desktop_controller.h"
#include "input/win32/input_sink_win32.h"
#include "support/log.h"

namespace orvane::input::win32 {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

class StandInCalls final : public InputCalls {
 public:
  UINT SendInput(UINT count, INPUT*) override {
    if (refuseAll) return 0;
    writes.push_back("inject " + std::to_string(count));
    return count;
  }
  bool GetCursorPos(POINT* p) override {
    if (refuseAll) return false;
    *p = cursor;
    return true;
  }
  bool SetCursorPos(int x, int y) override {
    if (refuseAll || refuseCursorWrites) return false;
    cursor = {x, y};
    writes.push_back("set " + std::to_string(x) + "," + std::to_string(y));
    return true;
  }

  bool refuseAll = false;
  bool refuseCursorWrites = false;
  POINT cursor{100, 100};
  std::vector<std::string> writes;  // cursor writes and injections that Windows took
};

struct Refused : ::testing::Test {
  StandInCalls system;
  Win32InputSink sink{system};
  DesktopController controller{sink, RealClock(), nullptr, kWindowsStillCursorHint};
};

TEST_F(Refused, AnEpisodeIsOneLineEachWayAndAFailedReadWritesNoCursor) {
  log::Capture capture;
  system.refuseAll = true;
  for (int i = 0; i < 20; ++i) controller.Move(10, 10);
  controller.KeyTap("a");
  controller.Scroll(0, 1);
  EXPECT_THAT(system.writes, IsEmpty());  // not even a warp towards the corner
  EXPECT_THAT(capture.Messages(), ElementsAre(kInputRefused));

  system.refuseAll = false;
  controller.Move(1, 0);
  controller.Move(1, 0);
  EXPECT_THAT(system.writes, ElementsAre("set 105,100", "set 110,100"));
  EXPECT_THAT(capture.Messages(), ElementsAre(kInputRefused, kInputAcceptedAgain));

  system.refuseAll = true;
  controller.KeyTap("a");
  EXPECT_EQ(capture.Messages().size(), 3u);  // a new episode, a new line
}

TEST_F(Refused, ACursorThatStaysInPlaceGetsTheWindowsHint) {
  log::Capture capture;
  system.refuseCursorWrites = true;
  for (int i = 0; i < static_cast<int>(kNoMoveThreshold); ++i) controller.Move(1, 0);
  std::vector<std::string> want = {kInputRefused};
  want.insert(want.end(), kWindowsStillCursorHint.begin(), kWindowsStillCursorHint.end());
  EXPECT_THAT(capture.Messages(), ElementsAreArray(want));
}

}  // namespace
}  // namespace orvane::input::win32
