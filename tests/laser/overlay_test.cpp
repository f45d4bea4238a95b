#include "laser/overlay.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <variant>

#include "fake_overlay_window.h"

namespace orvane::laser {
namespace {

constexpr uint32_t kShowFlags = 0x50;  // SWP_SHOWWINDOW | SWP_NOACTIVATE
// Holds the show bit too, so a plain move also reveals a hidden dot.
constexpr uint32_t kMoveFlags = 0x51;  // ... | SWP_NOSIZE

class OverlayTest : public testing::Test {
 protected:
  // Declared before the overlay, which is constructed with it, so that it is built first and
  // destroyed last.
  FakeOverlayWindow window;
  Overlay overlay{window};

  void Run(std::initializer_list<Command> commands) {
    for (const Command& command : commands) overlay.Serve(command);
  }
  static Command Step(double pitch, double yaw) { return Move{pitch, yaw}; }
  const FakeOverlayWindow::Call& LastCall() const { return window.calls.back(); }
};

const Command kShow = Show{}, kHide = Hide{}, kCalibrate = Calibrate{};

TEST_F(OverlayTest, ShowCreatesTheCentredWindowAndPaintsIt) {
  Run({kShow});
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
  overlay.InitWindow();
  Run({kHide});
  EXPECT_TRUE(window.exists);
  EXPECT_FALSE(window.visible);
  EXPECT_EQ(window.left, 953);
}

TEST_F(OverlayTest, NarrowScreenCentresOnItsOwnHalf) {
  window.screen = {1366, 768};
  Run({kShow});
  EXPECT_EQ(window.left, 676);
  EXPECT_EQ(window.top, 377);
}

// left and top are the window corner expected after the step has been served repeat times, not
// offsets.
struct MoveCase {
  double pitch, yaw;
  int repeat;
  int32_t left, top;
};

class OverlayMove : public OverlayTest, public testing::WithParamInterface<MoveCase> {};

TEST_P(OverlayMove, MovesByTheTruncatedScaledDelta) {
  Run({kShow});
  // Each step is scaled by 3600 and truncated on its own, so fractions are dropped rather than
  // carried: 1000 steps of 0.72 px leave the dot in place.
  for (int i = 0; i < GetParam().repeat; ++i) Run({Step(GetParam().pitch, GetParam().yaw)});
  EXPECT_EQ(window.left, GetParam().left);
  EXPECT_EQ(window.top, GetParam().top);
  // A move ends with its place call; unlike a show, no repaint follows.
  EXPECT_EQ(LastCall().flags, kMoveFlags);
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
  // 10 * 3600 = 36000 px stops at offset 960, half the width. That would put the centre at 1920,
  // so the placement holds it at 1920 - 7 to keep the whole dot on screen.
  Run({kShow, Step(10, 0)});
  EXPECT_EQ(overlay.DotX(), 960);
  EXPECT_EQ(window.left, 1906);  // centre clamped to 1913
  Run({Step(-10, 0)});
  EXPECT_EQ(overlay.DotX(), -960);
  EXPECT_EQ(window.left, 0);
  Run({Step(0.001, 0)});  // 3 px of the 7 px excess taken back: still at the edge
  EXPECT_EQ(overlay.DotX(), -957);
  EXPECT_EQ(window.left, 0);
  Run({Step(0, 10)});
  EXPECT_EQ(overlay.DotY(), -540);
  EXPECT_EQ(window.top, 0);
  Run({Step(0, -10)});
  EXPECT_EQ(overlay.DotY(), 540);
  EXPECT_EQ(window.top, 1080 - 14);
}

TEST_F(OverlayTest, DeltasBeyondThe32BitRangeStayInsideTheClampRanges) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Run({kShow});
  // The rows run in order on one overlay. NaN counts as no movement, so its row expects the
  // offsets the infinity row left, and the last row leaves y at 540.
  for (const auto& [pitch, yaw, x, y] :
       std::initializer_list<std::tuple<double, double, int32_t, int32_t>>{
           {596524.0, -596524.0, 960, 540}, {-1e300, 1e300, -960, -540},
           {inf, -inf, 960, 540}, {nan, nan, 960, 540}, {-5e9, 0, -960, 540}}) {
    Run({Step(pitch, yaw)});
    EXPECT_EQ(overlay.DotX(), x) << pitch;
    EXPECT_EQ(overlay.DotY(), y) << yaw;
    EXPECT_GE(window.left, 0);
    EXPECT_LE(window.left, 1920 - 14);
    EXPECT_GE(window.top, 0);
    EXPECT_LE(window.top, 1080 - 14);
  }
}

TEST_F(OverlayTest, HiddenDotComesBackAsEachCommandSays) {
  // hide, move: visible at the moved place
  Run({kShow, kHide, Step(0.01, 0)});
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(window.left, 989);
  // hide, show: where it was hidden, not the centre
  Run({kHide});
  EXPECT_FALSE(window.visible);
  Run({kShow});
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(window.left, 989);
  EXPECT_EQ(LastCall().what, "repaint");
  // hide, calibrate: at the centre, painted
  Run({kHide, kCalibrate});
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(window.left, 953);
  EXPECT_EQ(overlay.DotX(), 0);
  EXPECT_EQ(LastCall().what, "repaint");
  // The repaint comes last, so the place call that shows the window is the one before it.
  EXPECT_EQ(window.calls[window.calls.size() - 2].flags, kShowFlags);
}

TEST_F(OverlayTest, DisplayChangeKeepsOffsetsClampsAndShows) {
  Run({kShow, Step(0.2, 0)});  // 720 px right
  EXPECT_EQ(window.left, 953 + 720);
  window.ChangeDisplay(1366, 768);  // offset kept, centre clamped to 1366 - 7
  EXPECT_EQ(overlay.DotX(), 720);
  // 683 + 720 = 1403 is past the limit of 1359, so the corner lands at 1352. Only the placement is
  // clamped; the kept 720 lets the dot return to 1673 on the wide screen.
  EXPECT_EQ(window.left, 1366 - 14);
  EXPECT_EQ(window.top, 377);
  EXPECT_EQ(LastCall().flags, kShowFlags);
  EXPECT_TRUE(window.visible);
  // While hidden: becomes visible at the new place.
  Run({kHide});
  window.ChangeDisplay(1920, 1080);
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(window.left, 953 + 720);
  // Moves now clamp to the new half-width.
  Run({Step(1, 0)});
  EXPECT_EQ(overlay.DotX(), 960);
}

TEST_F(OverlayTest, WithoutAWindowOnlyTheOffsetsChangeAndShowRetries) {
  // InitWindow uses up the first failure and the first show the second. Hide, move and calibrate
  // must not try to create a window, or one would exist too early.
  window.failCreates = 2;
  overlay.InitWindow();
  EXPECT_FALSE(overlay.HasWindow());
  Run({kHide, Step(0.01, 0.01), kCalibrate, Step(0.01, 0)});
  // Calibrate zeroed the first step's 36 and -36, so only the last step counts.
  EXPECT_EQ(overlay.DotX(), 36);
  EXPECT_EQ(overlay.DotY(), 0);
  Run({kShow});  // the second creation fails too: nothing more
  EXPECT_FALSE(overlay.HasWindow());
  for (const auto& call : window.calls) EXPECT_EQ(call.what, "create");
  Run({kShow});  // the third succeeds and places the dot at its offsets
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(window.left, 989);
}

// The three monitors in X root coordinates: the primary laptop, a larger projector to its
// right, a small side monitor beyond it.
const Monitor kLaptop{"laptop", "Laptop", {0, 120, 1920, 1080}, true, false};
const Monitor kProjector{"projector", "Projector", {1920, 0, 1280, 1024}, false, false};
const Monitor kSide{"side", "Side", {3200, 600, 800, 600}, false, false};

class OverlayMonitors : public OverlayTest {
 protected:
  std::vector<ScreenState> heard;
  Overlay watched{window, [this](const ScreenState& s) { heard.push_back(s); }};

  OverlayMonitors() { window.monitors = {kLaptop, kProjector, kSide}; }
  // A command, or the person's pick of a monitor.
  using Action = std::variant<Command, std::string>;
  static Action Pick(const char* id) { return std::string(id); }
  void Run(std::initializer_list<Action> steps) {
    for (const Action& step : steps) {
      if (auto* id = std::get_if<std::string>(&step)) {
        watched.Choose(*id);
      } else {
        watched.Serve(std::get<Command>(step));
      }
    }
  }
  // The window's centre, where the dot's centre is.
  std::pair<int32_t, int32_t> Centre() const { return {window.left + kDotMargin, window.top + kDotMargin}; }
};

TEST_F(OverlayMonitors, AutomaticShowsOnTheProjectorsCentreAndClampsToItsEdges) {
  Run({kShow});
  EXPECT_EQ(Centre(), std::make_pair(1920 + 640, 512));
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back().current, 1u);
  EXPECT_EQ(heard.back().automatic, 1u);
  Run({Step(10, 10)});  // far right and up: the projector's top right corner, not the side's
  EXPECT_EQ(window.left, 1920 + 1280 - kDotSize);
  EXPECT_EQ(window.top, 0);
  Run({Step(-20, -20)});  // far left and down: never onto the laptop
  EXPECT_EQ(window.left, 1920);
  EXPECT_EQ(window.top, 1024 - kDotSize);
}

TEST_F(OverlayMonitors, ChoosingAnotherMonitorRecentresThereAndKeepsHiddenHidden) {
  Run({kShow, Step(0.1, 0), Pick("side")});
  EXPECT_EQ(Centre(), std::make_pair(3600, 900));
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(heard.back().chosenId, "side");
  EXPECT_EQ(heard.back().current, 2u);
  Run({Step(-10, 0)});
  EXPECT_EQ(window.left, 3200);
  Run({kHide, Pick("laptop")});
  EXPECT_FALSE(window.visible);
  Run({kShow});
  EXPECT_EQ(Centre(), std::make_pair(960, 660));
  Run({Pick("")});  // Automatic again
  EXPECT_EQ(Centre(), std::make_pair(2560, 512));
  EXPECT_EQ(heard.back().chosenId, "");
}

TEST_F(OverlayMonitors, AnUnpluggedChoiceFallsBackVisibleAndComesBackWithItsMonitor) {
  Run({kShow, Pick("side"), kHide, Step(0.05, 0)});
  // Unplugged: X shifts what remains; the dot shows at the automatic choice's centre.
  window.ChangeMonitors({{"laptop", "Laptop", {0, 0, 1920, 1080}, true, false},
                         {"projector", "Projector", {1920, 0, 1280, 1024}, false, false}});
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(Centre(), std::make_pair(2560, 512));
  EXPECT_EQ(heard.back().chosenId, "side");  // still the person's choice
  EXPECT_EQ(heard.back().current, 1u);
  Run({Step(0.05, 0)});
  window.ChangeMonitors({kLaptop, kProjector, kSide});
  EXPECT_EQ(Centre(), std::make_pair(3600, 900));  // back, from its centre
  EXPECT_EQ(heard.back().current, 2u);
}

TEST_F(OverlayMonitors, ShowAndCalibrateReadTheMonitorsAgain) {
  Run({kShow});
  // Changed without a word from the system (Wine on a hot-plug).
  window.monitors = {kLaptop, {"projector", "Projector", {1920, 0, 1024, 768}, false, false}};
  Run({kHide, kShow});
  EXPECT_EQ(Centre(), std::make_pair(1920 + 512, 384));
  window.monitors = {kLaptop, kSide};
  Run({kCalibrate});
  EXPECT_EQ(Centre(), std::make_pair(3600, 900));
  const size_t told = heard.size();
  Run({kCalibrate, kShow});  // nothing changed: nothing new to hear
  EXPECT_EQ(heard.size(), told);
}

TEST_F(OverlayMonitors, AResolutionChangeOfTheSameMonitorKeepsTheOffsets) {
  Run({kShow, Step(0.1, 0)});  // 360 px right
  window.ChangeMonitors({kLaptop, {"projector", "Projector", {1920, 0, 1024, 768}, false, false}, kSide});
  EXPECT_EQ(watched.DotX(), 360);
  EXPECT_EQ(Centre(), std::make_pair(1920 + 512 + 360, 384));
}

}  // namespace
}  // namespace orvane::laser
