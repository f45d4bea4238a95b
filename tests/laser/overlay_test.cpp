#include "laser/overlay.h"

#include <gtest/gtest.h>

#include <limits>

#include "fake_overlay_window.h"

namespace orvane::laser {
namespace {

constexpr uint32_t kShowFlags = 0x50;  // SWP_SHOWWINDOW | SWP_NOACTIVATE
constexpr uint32_t kMoveFlags = 0x51;  // ... | SWP_NOSIZE

class OverlayTest : public testing::Test {
 protected:
  FakeOverlayWindow window;
  Overlay overlay{window};

  void run(std::initializer_list<command> cmds) {
    for (const command& cmd : cmds) overlay.serve(cmd);
  }
  static command move(double pitch, double yaw) { return {"move", pitch, yaw}; }
  const FakeOverlayWindow::Call& lastCall() const { return window.calls.back(); }
};

const command kShow{"show"}, kHide{"hide"}, kCalibrate{"calibrate"};

TEST_F(OverlayTest, ShowCreatesTheCentredWindowAndPaintsIt) {
  run({kShow});
  ASSERT_EQ(window.calls.size(), 3u);
  EXPECT_EQ(window.calls[0].what, "create");
  EXPECT_EQ(window.calls[0].left, 953);
  EXPECT_EQ(window.calls[0].top, 533);
  EXPECT_EQ(window.calls[1].what, "place");
  EXPECT_EQ(window.calls[1].flags, kShowFlags);
  EXPECT_EQ(window.calls[2].what, "repaint");
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(window.left, 953);
  EXPECT_EQ(window.top, 533);
}

TEST_F(OverlayTest, HideFirstLeavesTheCreatedWindowHidden) {
  overlay.laserInitWindow();
  run({kHide});
  EXPECT_TRUE(window.exists);
  EXPECT_FALSE(window.visible);
  EXPECT_EQ(window.left, 953);
}

TEST_F(OverlayTest, NarrowScreenCentresOnItsOwnHalf) {
  window.screen = {1366, 768};
  run({kShow});
  EXPECT_EQ(window.left, 676);
  EXPECT_EQ(window.top, 377);
}

struct MoveCase {
  double pitch, yaw;
  int repeat;
  int32_t left, top;
};

class OverlayMove : public OverlayTest, public testing::WithParamInterface<MoveCase> {};

TEST_P(OverlayMove, MovesByTheTruncatedScaledDelta) {
  run({kShow});
  for (int i = 0; i < GetParam().repeat; ++i) run({move(GetParam().pitch, GetParam().yaw)});
  EXPECT_EQ(window.left, GetParam().left);
  EXPECT_EQ(window.top, GetParam().top);
  EXPECT_EQ(lastCall().flags, kMoveFlags);
  EXPECT_TRUE(window.visible);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OverlayMove,
    testing::Values(MoveCase{0.01, 0, 1, 953 + 36, 533},     // right
                    MoveCase{0, 0.01, 1, 953, 533 - 36},     // positive yaw is up
                    MoveCase{0, -0.01, 1, 953, 533 + 36},    // down
                    MoveCase{0.0002, 0, 1000, 953, 533},     // 0.72 px never adds up
                    MoveCase{-0.0005, 0, 1, 952, 533},       // -1.8 px is one to the left
                    MoveCase{0.01, -0.01, 3, 953 + 108, 533 + 108}));  // deltas add up

TEST_F(OverlayTest, EdgeClampsThePlacementAndTheOffsetKeepsItsExcess) {
  run({kShow, move(10, 0)});
  EXPECT_EQ(overlay.laserX(), 960);
  EXPECT_EQ(window.left, 1906);  // centre clamped to 1913
  run({move(-10, 0)});
  EXPECT_EQ(overlay.laserX(), -960);
  EXPECT_EQ(window.left, 0);
  run({move(0.001, 0)});  // 3 px of the 7 px excess taken back: still at the edge
  EXPECT_EQ(overlay.laserX(), -957);
  EXPECT_EQ(window.left, 0);
  run({move(0, 10)});
  EXPECT_EQ(overlay.laserY(), -540);
  EXPECT_EQ(window.top, 0);
  run({move(0, -10)});
  EXPECT_EQ(overlay.laserY(), 540);
  EXPECT_EQ(window.top, 1080 - 14);
}

TEST_F(OverlayTest, DeltasBeyondThe32BitRangeStayInsideTheClampRanges) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  run({kShow});
  for (const auto& [pitch, yaw, x, y] :
       std::initializer_list<std::tuple<double, double, int32_t, int32_t>>{
           {596524.0, -596524.0, 960, 540}, {-1e300, 1e300, -960, -540},
           {inf, -inf, 960, 540}, {nan, nan, 960, 540}, {-5e9, 0, -960, 540}}) {
    run({move(pitch, yaw)});
    EXPECT_EQ(overlay.laserX(), x) << pitch;
    EXPECT_EQ(overlay.laserY(), y) << yaw;
    EXPECT_GE(window.left, 0);
    EXPECT_LE(window.left, 1920 - 14);
    EXPECT_GE(window.top, 0);
    EXPECT_LE(window.top, 1080 - 14);
  }
}

TEST_F(OverlayTest, HiddenDotComesBackAsEachCommandSays) {
  // hide, move: visible at the moved place
  run({kShow, kHide, move(0.01, 0)});
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(window.left, 989);
  // hide, show: where it was hidden, not the centre
  run({kHide});
  EXPECT_FALSE(window.visible);
  run({kShow});
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(window.left, 989);
  EXPECT_EQ(lastCall().what, "repaint");
  // hide, calibrate: at the centre, painted
  run({kHide, kCalibrate});
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(window.left, 953);
  EXPECT_EQ(overlay.laserX(), 0);
  EXPECT_EQ(lastCall().what, "repaint");
  EXPECT_EQ(window.calls[window.calls.size() - 2].flags, kShowFlags);
}

TEST_F(OverlayTest, DisplayChangeKeepsOffsetsClampsAndShows) {
  run({kShow, move(0.2, 0)});  // 720 px right
  EXPECT_EQ(window.left, 953 + 720);
  window.ChangeDisplay(1366, 768);  // offset kept, centre clamped to 1366 - 7
  EXPECT_EQ(overlay.laserX(), 720);
  EXPECT_EQ(window.left, 1366 - 14);
  EXPECT_EQ(window.top, 377);
  EXPECT_EQ(lastCall().flags, kShowFlags);
  EXPECT_TRUE(window.visible);
  // While hidden: becomes visible at the new place.
  run({kHide});
  window.ChangeDisplay(1920, 1080);
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(window.left, 953 + 720);
  // Moves now clamp to the new half-width.
  run({move(1, 0)});
  EXPECT_EQ(overlay.laserX(), 960);
}

TEST_F(OverlayTest, WithoutAWindowOnlyTheOffsetsChangeAndShowRetries) {
  window.failCreates = 2;
  overlay.laserInitWindow();
  EXPECT_FALSE(overlay.hasWindow());
  run({kHide, move(0.01, 0.01), kCalibrate, move(0.01, 0)});
  EXPECT_EQ(overlay.laserX(), 36);
  EXPECT_EQ(overlay.laserY(), 0);
  run({kShow});  // the second creation fails too: nothing more
  EXPECT_FALSE(overlay.hasWindow());
  for (const auto& call : window.calls) EXPECT_EQ(call.what, "create");
  run({kShow});  // the third succeeds and places the dot at its offsets
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(window.left, 989);
}

TEST_F(OverlayTest, UnknownKindDoesNothing) {
  overlay.laserInitWindow();
  const size_t before = window.calls.size();
  run({{"blink", 1, 1}, {"", 0, 0}, {"SHOW", 0, 0}});
  EXPECT_EQ(window.calls.size(), before);
}

}  // namespace
}  // namespace orvane::laser
