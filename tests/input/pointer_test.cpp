/*
 * Checks how the controller turns pointer motion, scrolling and buttons into desktop events,
 * including fractions, display scaling, extreme values and desktops whose cursor cannot be read.
 * Most tests drive the controller against a recording sink and a fake clock that share one log,
 * then compare the log, the cursor position and the controller's own state. Remainders, the count
 * of moves without effect and the held button live in the controller between calls, so the order
 * of calls within a test matters. A separate test runs real threads against its own sink to see
 * that a press racing a release never leaves the button down.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "fakes.h"
#include "input/desktop_controller.h"
#include "input/pointer.h"
#include "support/log.h"

namespace orvane::input {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::EventLog;
using testing::FakeClock;
using testing::RecordingSink;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Members are declared in the order they depend on each other: the log, the sink and clock that
// write to it, then the controller that uses both. The tests count on the cursor starting at
// 500,500 on a 1920 by 1080 screen.
struct Fixture : ::testing::Test {
  EventLog events;
  RecordingSink sink{events};
  FakeClock clock{events};
  DesktopController controller{sink, clock};
};

// --- Move -------------------------------------------------------------------------------

struct MoveCase {
  const char* name;
  // Applied one after another to the same controller, so fractions left by one move count towards
  // the next.
  std::vector<std::pair<double, double>> moves;
  int32_t wantDx, wantDy;
  // What is left after the gain of 5, in the units of the wanted travel: a move of 0.1 leaves 0.5.
  double wantRemX, wantRemY;
  // Counts all logged events. Cursor reads are not logged, so this is the number of times the
  // cursor was set.
  int wantWrites;
};

class MoveTest : public Fixture, public ::testing::WithParamInterface<MoveCase> {};

// The state is compared with a small tolerance because sums of decimal fractions are not exact in
// binary.
TEST_P(MoveTest, AccumulatesWithGainAndMovesByTheWholePart) {
  const auto& c = GetParam();
  for (auto [dx, dy] : c.moves) controller.Move(dx, dy);
  EXPECT_EQ(sink.x - 500, c.wantDx);
  EXPECT_EQ(sink.y - 500, c.wantDy);
  auto st = controller.State();
  EXPECT_NEAR(st.remX, c.wantRemX, 1e-9);
  EXPECT_NEAR(st.remY, c.wantRemY, 1e-9);
  auto writes = events.Take();
  EXPECT_EQ(static_cast<int>(writes.size()), c.wantWrites) << ::testing::PrintToString(writes);
}

// After the gain, -0.3 is -1.5: the cursor moves by -1 and -0.5 is kept, since the whole part is
// cut towards zero and not rounded down to -2. In the last row 0.02 becomes 0.1 per move, and a
// hundred of them must give ten writes of one position each. That works only if a sum a hair below
// a whole number is taken as that number.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoveTest,
    ::testing::Values(MoveCase{"TenIsFifty", {{10, 0}}, 50, 0, 0, 0, 1},
                      MoveCase{"TenthMovesNothing", {{0.1, 0}}, 0, 0, 0.5, 0, 0},
                      MoveCase{"TwoTenthsMoveOne", {{0.1, 0}, {0.1, 0}}, 1, 0, 0, 0, 1},
                      MoveCase{"NegativeTruncatesTowardZero", {{-0.3, 0}}, -1, 0, -0.5, 0, 1},
                      MoveCase{"BothAxes", {{1.1, -0.7}}, 5, -3, 0.5, -0.5, 1},
                      MoveCase{"OppositeFractionsCancel", {{0.1, 0}, {-0.1, 0}}, 0, 0, 0, 0, 0},
                      // Summed in binary they come a hair short of 10 (9.9999999999999998).
                      MoveCase{"HundredthsAddUpToWholePositions",
                               std::vector<std::pair<double, double>>(100, {0.02, -0.02}), 10, -10, 0, 0, 10}),
    [](const auto& info) { return std::string(info.param.name); });

// The whole part is worked out before the desktop is asked anything. 0.05 becomes 0.25, so there
// is no step to make and not even a cursor read.
TEST_F(Fixture, MoveWithoutAWholeStepTouchesNothing) {
  controller.Move(0, 0);
  controller.Move(0.05, -0.05);
  EXPECT_THAT(events.Take(), IsEmpty());
  EXPECT_EQ(sink.reads, 0);
}

// One read gives the position to start from, and the one after the write shows whether the cursor
// really moved. The count of moves without effect rests on that second read.
TEST_F(Fixture, MoveQueriesTheScaleOnceAndReadsWritesAndReads) {
  controller.Move(1, 0);
  EXPECT_EQ(sink.reads, 2);
  EXPECT_EQ(sink.dpiQueries, 1);
}

// The scale is a gain on the motion in physical pixels, the remainder carried: a hundred
// moves of one unit either way travel the same distance, s pixels each, at any DPI.
struct ScaleCase {
  uint32_t dpi;
  // 100 units times dpi / 96: 120 DPI gives 125 pixels, 192 DPI gives 200.
  int32_t wantTravel;
};

class ScaleTest : public Fixture, public ::testing::WithParamInterface<ScaleCase> {};

// Small steps show whether the scaled fraction is carried. At 120 DPI each step is 1.25 pixels;
// dropping the quarter each time would end at 100 instead of 125.
TEST_P(ScaleTest, SlowMotionTravelsTheSameInEveryDirection) {
  const auto& c = GetParam();
  sink.dpi = c.dpi;
  // The same controller runs all four directions, so a remainder left by one is still there when
  // the next begins.
  for (auto [ux, uy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
    // Starting again from the middle keeps the longest travel, 200 pixels, clear of the screen
    // edges, where clamping would hide an error.
    sink.x = sink.y = 500;
    for (int i = 0; i < 100; ++i) controller.Move(0.2 * ux, 0.2 * uy);  // one unit after the gain
    EXPECT_EQ(sink.x - 500, ux * c.wantTravel) << ux << "," << uy;
    EXPECT_EQ(sink.y - 500, uy * c.wantTravel) << ux << "," << uy;
    auto st = controller.State();
    // A remainder of a whole pixel or more would mean a step that was owed but not sent.
    EXPECT_LT(std::abs(st.remX), 1);
    EXPECT_LT(std::abs(st.remY), 1);
  }
}

// The same distance in one call gives a single write: at 120 DPI "set 625,375".
TEST_P(ScaleTest, OneWholeMoveCoversScaledPixels) {
  const auto& c = GetParam();
  sink.dpi = c.dpi;
  controller.Move(20, -20);  // 100 units after the gain
  EXPECT_THAT(events.Take(), ElementsAre("set " + std::to_string(500 + c.wantTravel) + "," +
                                         std::to_string(500 - c.wantTravel)));
}

// 96 DPI (100 %), 120 (125 %), 144 (150 %); an unknown DPI (0) counts as 96.
INSTANTIATE_TEST_SUITE_P(Cases, ScaleTest,
                         ::testing::Values(ScaleCase{96, 100}, ScaleCase{120, 125}, ScaleCase{144, 150},
                                           ScaleCase{0, 100}, ScaleCase{192, 200}));

// Follows the counter and the once-only hint through their whole life, so the steps build on each
// other and cannot be reordered.
TEST_F(Fixture, HintIsWrittenOnceAfterTwelveMovesThatLeaveTheCursorInPlace) {
  log::Capture capture;
  // At the right edge the screen clamps each move to the right, so the position read back equals
  // the one before, as if the write had been refused.
  sink.x = sink.width - 1;
  // A move of 1 is five positions after the gain, so each call makes a real attempt and counts.
  // Eleven are one short of the threshold.
  for (int i = 0; i < 11; ++i) controller.Move(1, 0);
  EXPECT_THAT(capture.Messages(), IsEmpty());
  controller.Move(1, 0);
  EXPECT_THAT(capture.Messages(),
              ElementsAre("WARNING: Movement events are arriving, but macOS cursor is not moving.",
                          "ACTION: Grant Accessibility to the app running this server (Terminal/iTerm or Orvane.app).",
                          "Quick open: open "
                          "'x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility'"));
  // The counter runs on past the threshold; the messages checked above are not written again.
  controller.Move(1, 0);
  EXPECT_EQ(controller.State().consecutiveNoMoveWrites, 13);

  controller.Move(-1, 0);  // moves: the counter starts over
  EXPECT_EQ(controller.State().consecutiveNoMoveWrites, 0);
  // Now the cursor stays put away from any edge. The second run reaches twelve as well, but the
  // message count stays at three: a successful move resets the counter, not the record that the
  // hint was shown.
  sink.frozen = true;
  for (int i = 0; i < 12; ++i) controller.Move(1, 0);
  EXPECT_EQ(controller.State().consecutiveNoMoveWrites, 12);
  EXPECT_EQ(capture.Messages().size(), 3u);
  EXPECT_TRUE(controller.State().permissionHintShown);
}

// A refused read is no proof that the cursor stood still, so it must not feed the counter.
TEST_F(Fixture, MoveWhoseCursorReadIsRefusedDoesNothing) {
  sink.readRefused = true;
  // Twenty is more than the twelve that would bring up the hint, so counting these calls by
  // mistake would show.
  for (int i = 0; i < 20; ++i) controller.Move(1, 0);
  EXPECT_THAT(events.Take(), IsEmpty());  // no write from a guessed position
  EXPECT_EQ(controller.State().consecutiveNoMoveWrites, 0);
  sink.readRefused = false;
  // Had the twenty refused moves been saved up, this would land at 605 and not at 505.
  controller.Move(1, 0);
  EXPECT_THAT(events.Take(), ElementsAre("set 505,500"));  // the refused steps are not replayed
}

// A change on either axis is enough to count as movement; being stuck on one is normal along an
// edge.
TEST_F(Fixture, MoveAlongTheBottomEdgeThatChangesOnlyXCountsAsAMove) {
  sink.frozen = true;
  // Builds up a count first, so that the zero at the end is seen to be a reset and not the
  // starting value.
  for (int i = 0; i < 5; ++i) controller.Move(1, 0);
  EXPECT_EQ(controller.State().consecutiveNoMoveWrites, 5);
  sink.frozen = false;
  sink.y = sink.height - 1;
  // Asks for five down from the last row, which the screen clamps, and five to the right, which
  // succeeds.
  controller.Move(1, 1);
  EXPECT_EQ(sink.y, sink.height - 1);
  EXPECT_EQ(controller.State().consecutiveNoMoveWrites, 0);
}

// --- Scroll -----------------------------------------------------------------------------

struct ScrollCase {
  const char* name;
  // Given in wheel notches, with fractions allowed.
  std::vector<std::pair<double, double>> scrolls;
  std::vector<std::string> want;
  // The part of a notch still waiting, with its sign, after the last call.
  double wantRemX, wantRemY;
};

class ScrollTest : public Fixture, public ::testing::WithParamInterface<ScrollCase> {};

// Both wheel axes are sent whenever either has a whole notch, the idle one as 0. A call that
// completes no notch sends nothing and does not pause.
TEST_P(ScrollTest, SendsWholeNotchesAsTwoWheelEventsThenPauses) {
  const auto& c = GetParam();
  for (auto [dx, dy] : c.scrolls) controller.Scroll(dx, dy);
  EXPECT_EQ(events.Take(), c.want);
  auto st = controller.State();
  EXPECT_NEAR(st.scrollRemX, c.wantRemX, 1e-9);
  EXPECT_NEAR(st.scrollRemY, c.wantRemY, 1e-9);
}

// A notch is 120 wheel units. Three times 0.4 is 1.2: the first two calls are silent, the third
// sends 120 and keeps 0.2. Minus 2.5 sends -240 and keeps -0.5. Scrolling has no gain: -1.9 gives
// one notch, where the pointer's factor of 5 would give nine.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScrollTest,
    ::testing::Values(
        ScrollCase{"ThreeFractionsMakeOneNotch", {{0, 0.4}, {0, 0.4}, {0, 0.4}}, {"hwheel 0", "wheel 120", "sleep 10ms"}, 0, 0.2},
        ScrollCase{"DownTwoAndAHalf", {{0, -2.5}}, {"hwheel 0", "wheel -240", "sleep 10ms"}, 0, -0.5},
        ScrollCase{"TiltRight", {{1, 0}}, {"hwheel 120", "wheel 0", "sleep 10ms"}, 0, 0},
        ScrollCase{"NoGain", {{-1.9, 3.2}}, {"hwheel -120", "wheel 360", "sleep 10ms"}, -0.9, 0.2}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Buttons ----------------------------------------------------------------------------

struct ButtonCase {
  const char* name;
  // Takes the Controller interface, not the concrete class, so the cases use only what any
  // controller offers.
  std::function<void(Controller&)> act;
  std::vector<std::string> want;
};

class ButtonTest : public Fixture, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ButtonTest, InjectsTheButtonEventsWithTheirPauses) {
  GetParam().act(controller);
  EXPECT_EQ(events.Take(), GetParam().want);
}

// A click holds the button for 5 ms. DoubleClick waits 200 ms between its two clicks, whereas
// ClickCount sends its clicks with no gap. A count below one is raised to one, so 0 and -7 both
// click once. A release without an earlier press is still sent.
INSTANTIATE_TEST_SUITE_P(
    Cases, ButtonTest,
    ::testing::Values(
        ButtonCase{"ClickMiddle", [](Controller& c) { c.Click(MouseButton::Middle); }, {"middle down", "sleep 5ms", "middle up"}},
        ButtonCase{"DoubleClick",
                   [](Controller& c) { c.DoubleClick(MouseButton::Right); },
                   {"right down", "sleep 5ms", "right up", "sleep 200ms", "right down", "sleep 5ms", "right up"}},
        ButtonCase{"CountThreeBackToBack",
                   [](Controller& c) { c.ClickCount(MouseButton::Left, 3); },
                   {"left down", "sleep 5ms", "left up", "left down", "sleep 5ms", "left up", "left down",
                    "sleep 5ms", "left up"}},
        ButtonCase{"CountOne", [](Controller& c) { c.ClickCount(MouseButton::Left, 1); }, {"left down", "sleep 5ms", "left up"}},
        ButtonCase{"CountZero", [](Controller& c) { c.ClickCount(MouseButton::Left, 0); }, {"left down", "sleep 5ms", "left up"}},
        ButtonCase{"CountNegative", [](Controller& c) { c.ClickCount(MouseButton::Left, -7); }, {"left down", "sleep 5ms", "left up"}},
        ButtonCase{"DownRight", [](Controller& c) { c.ButtonDown(MouseButton::Right); }, {"right down"}},
        ButtonCase{"UpWithoutDown", [](Controller& c) { c.ButtonUp(MouseButton::Middle); }, {"middle up"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Only one button is remembered as held. Pressing the right one replaces the left; the left's
// release is still sent to the desktop but leaves the right recorded as held.
TEST_F(Fixture, HeldButtonIsTheLastPressedUntilItsOwnRelease) {
  controller.ButtonDown(MouseButton::Left);
  controller.ButtonDown(MouseButton::Right);
  controller.ButtonUp(MouseButton::Left);
  EXPECT_THAT(events.Take(), ElementsAre("left down", "right down", "left up"));
  EXPECT_EQ(controller.State().heldButton, MouseButton::Right);
  controller.Move(1, 0);  // a drag: the cursor moves with the button still down
  EXPECT_THAT(events.Take(), ElementsAre("set 505,500"));
  controller.ButtonUp(MouseButton::Right);
  EXPECT_EQ(controller.State().heldButton, std::nullopt);
}

// A connection's release at its end: only while its press is still the last thing done to
// the button, by anyone.
struct OwnedReleaseCase {
  const char* name;
  // A plain function pointer, which the lambdas convert to because they capture nothing.
  void (*since)(Controller&);  // what happens between the press and the release
  // An empty list means that the late release must send nothing.
  std::vector<std::string> wantAfter;
};

class OwnedReleaseTest : public Fixture, public ::testing::WithParamInterface<OwnedReleaseCase> {};

// ButtonDown returns a token for that press, and ReleaseIfLast acts only while the token is still
// current for that button.
TEST_P(OwnedReleaseTest, ReleasesOnlyAnUntouchedPress) {
  const auto& c = GetParam();
  ButtonGeneration pressed = controller.ButtonDown(MouseButton::Left);
  c.since(controller);
  // Throws away the events of the press and of what came since, leaving only those of the release
  // to compare.
  events.Take();
  controller.ReleaseIfLast(MouseButton::Left, pressed);
  EXPECT_EQ(events.Take(), c.wantAfter);
  // The first release uses the token up, so a connection that cleans up twice does not send a
  // second "left up".
  controller.ReleaseIfLast(MouseButton::Left, pressed);
  EXPECT_THAT(events.Take(), IsEmpty()) << "released once at most";
}

// The tokens are kept apart by button: pressing the right one or clicking the middle one leaves
// the left's valid. Any later press, release or click of the same button makes it stale, even
// where that left the button up.
INSTANTIATE_TEST_SUITE_P(
    Cases, OwnedReleaseTest,
    ::testing::Values(
        OwnedReleaseCase{"Untouched", [](Controller&) {}, {"left up"}},
        OwnedReleaseCase{"OtherButtonsDoNotCount", [](Controller& c) { c.ButtonDown(MouseButton::Right); c.Click(MouseButton::Middle); }, {"left up"}},
        OwnedReleaseCase{"PressedAgain", [](Controller& c) { c.ButtonDown(MouseButton::Left); }, {}},
        OwnedReleaseCase{"ReleasedSince", [](Controller& c) { c.ButtonUp(MouseButton::Left); }, {}},
        OwnedReleaseCase{"ClickedSince", [](Controller& c) { c.Click(MouseButton::Left); }, {}},
        OwnedReleaseCase{"DoubleClickedSince", [](Controller& c) { c.DoubleClick(MouseButton::Left); }, {}},
        OwnedReleaseCase{"CountedClicksSince", [](Controller& c) { c.ClickCount(MouseButton::Left, 2); }, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The release by token also clears the held button, as a plain ButtonUp does; otherwise the state
// would go on reporting a drag.
TEST_F(Fixture, OwnedReleaseEndsTheDrag) {
  ButtonGeneration pressed = controller.ButtonDown(MouseButton::Left);
  controller.ReleaseIfLast(MouseButton::Left, pressed);
  EXPECT_EQ(controller.State().heldButton, std::nullopt);
}

// One connection presses the left button while another releases or clicks it, then both
// end, each letting go of its own press only if that is still the last thing done to the
// button. The desktop must not be left with the button down. The sink keeps the desktop's
// view of the left button and holds the first press of each trial in flight (as a trip to
// the display server would) until the other connection's release has arrived or a bounded
// number of yields has passed; a typist beside the two keeps the controller busy.
class ButtonRaceSink final : public InputSink {
 public:
  // The wait has to end by itself. If the controller makes the other connection wait until this
  // press is through, the release cannot arrive meanwhile, and an endless wait would hang both
  // threads.
  static constexpr int kInFlightYields = 200;

  // Atomic because the test's main thread reads it while other threads write through the sink.
  std::atomic<bool> leftDown{false};
  std::atomic<bool> pressInFlight{false};
  std::atomic<bool> releaseArrived{false};

  // Call only between trials, while both connection threads wait at the start; a reset during a
  // trial would hold up a second press.
  void NextTrial() {
    pressInFlight = false;
    releaseArrived = false;
  }

  std::optional<CursorPosition> CursorPos() override { return CursorPosition{}; }
  void SetCursorPos(int32_t, int32_t) override {}
  uint32_t PointerDpi() override { return 96; }
  void Button(MouseButton b, bool down) override {
    if (b != MouseButton::Left) return;
    // exchange lets only the first left press of a trial into the wait. The press inside the other
    // connection's click finds the flag already set and goes straight on.
    if (down && !pressInFlight.exchange(true)) {
      for (int i = 0; i < kInFlightYields && !releaseArrived; ++i) std::this_thread::yield();
    }
    {
      // Taken after the wait, not around it. Holding it while waiting would block the very release
      // that the loop looks for, and the bad order could never occur.
      std::lock_guard lock(mu_);  // the display server takes events one at a time
      leftDown = down;
    }
    // Set once the button is recorded as up, so a press that has been waiting writes its "down"
    // after the release if nothing in the controller prevents it.
    if (!down) releaseArrived = true;
  }
  void Wheel(bool, int32_t) override {}
  void Key(uint16_t, uint16_t, bool, bool) override { std::this_thread::yield(); }
  // Yielding here lets the other threads run in the middle of the typist's work, which makes more
  // interleavings likely.
  void Unicode(const std::vector<uint16_t>&) override { std::this_thread::yield(); }
  void LegacyKey(uint8_t, bool) override {}
  int16_t LayoutKey(char c) override { return static_cast<int16_t>(c); }
  uint16_t ScanCode(uint8_t vk) override { return vk; }

 private:
  std::mutex mu_;
};

// Threads meeting at the start and the end of each trial (std::barrier, which waits on
// atomics, did not get through the trials in the Windows build under Wine).
class Rendezvous {
 public:
  explicit Rendezvous(int parties) : parties_(parties) {}
  // Returns once all parties have called it. The last to arrive starts the next round and wakes
  // the rest without waiting itself.
  void ArriveAndWait() {
    std::unique_lock lock(mu_);
    // Each waiter remembers its own round and sleeps until the number changes. Waiting on the
    // arrival count would fail, as it is set back to zero and may already be filling again when a
    // slow thread wakes. The test also covers spurious wake-ups.
    const uint64_t round = round_;
    if (++arrived_ == parties_) {
      arrived_ = 0;
      ++round_;
      cv_.notify_all();
      return;
    }
    cv_.wait(lock, [&] { return round_ != round; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  const int parties_;
  int arrived_ = 0;
  uint64_t round_ = 0;
};

// Pauses become yields, so hundreds of trials run quickly while the threads still get a chance to
// overtake each other at each pause.
class NoPauseClock final : public Clock {
 public:
  TimePoint Now() override { return {}; }
  void Sleep(Duration) override { std::this_thread::yield(); }
};

TEST(ButtonRace, APressRacingAnotherConnectionsReleaseOrClickIsNotLeftDown) {
  constexpr int kTrials = 300;
  ButtonRaceSink sink;
  NoPauseClock clock;
  DesktopController controller{sink, clock};
  // Three parties: the two connections and the main thread. The typist stays out and runs freely
  // across the trials.
  Rendezvous start(3), done(3);
  std::atomic<bool> typing{true};
  // Types a two-byte character, which goes through the sink's Unicode call, until told to stop.
  std::thread typist([&] {
    while (typing) controller.KeyTap("\xc3\xa9");
  });
  std::thread a([&] {
    for (int i = 0; i < kTrials; ++i) {
      start.ArriveAndWait();
      ButtonGeneration pressed = controller.ButtonDown(MouseButton::Left);
      // Stands for the connection ending right after its press. It does nothing if the other
      // thread has touched the button since, and that thread's own action then has to leave the
      // button up.
      controller.ReleaseIfLast(MouseButton::Left, pressed);
      done.ArriveAndWait();
    }
  });
  std::thread b([&] {
    for (int i = 0; i < kTrials; ++i) {
      start.ArriveAndWait();
      while (!sink.pressInFlight) std::this_thread::yield();  // A's press always comes
      // Even trials race a bare release, odd ones a full click.
      if (i % 2 == 0) {
        controller.ButtonUp(MouseButton::Left);
      } else {
        controller.Click(MouseButton::Left);
      }
      done.ArriveAndWait();
    }
  });
  int stuck = 0;
  for (int i = 0; i < kTrials; ++i) {
    // Must come before the start meeting, after which both threads may use the flags at once.
    sink.NextTrial();
    start.ArriveAndWait();
    done.ArriveAndWait();
    // Read after the closing meeting, when neither connection is still acting on the button, so
    // the value is final for this trial.
    if (sink.leftDown) {
      ++stuck;
      controller.ButtonUp(MouseButton::Left);  // the next trial starts released
    }
  }
  a.join();
  b.join();
  // Cleared after the other two have finished, so the controller is busy for all the trials, and
  // before the join, which would otherwise never return.
  typing = false;
  typist.join();
  EXPECT_EQ(stuck, 0) << "trials of " << kTrials << " that left the button down";
}

// --- Values far outside real gestures ---------------------------------------------------

struct HugeCase {
  const char* name;
  double dx, dy;
  int32_t wantX, wantY;  // where the cursor ends (the screen clamps it)
};

class HugeMoveTest : public Fixture, public ::testing::WithParamInterface<HugeCase> {};

// An infinite or NaN remainder would spoil each later move, so the test checks that it is finite
// and below one, then that an ordinary move still goes exactly five positions each way.
TEST_P(HugeMoveTest, SaturatesOrIgnoresAndKeepsWorking) {
  const auto& c = GetParam();
  controller.Move(c.dx, c.dy);
  EXPECT_EQ(sink.x, c.wantX);
  EXPECT_EQ(sink.y, c.wantY);
  auto st = controller.State();
  EXPECT_TRUE(std::isfinite(st.remX) && std::abs(st.remX) < 1) << st.remX;
  EXPECT_TRUE(std::isfinite(st.remY) && std::abs(st.remY) < 1) << st.remY;
  sink.x = sink.y = 500;
  controller.Move(1, -1);
  EXPECT_EQ(sink.x, 505);
  EXPECT_EQ(sink.y, 495);
}

// The largest double times the gain overflows to infinity and still has to end at the right edge.
// 1e12 does not fit 32 bits and 1e19 does not fit 64, so both must be limited before they are
// converted to integers. NaN on one axis leaves that axis alone while the other moves by five.
INSTANTIATE_TEST_SUITE_P(Cases, HugeMoveTest,
                         ::testing::Values(HugeCase{"Max", 1e308, -1e308, 1919, 0},
                                           HugeCase{"GainOverflowsToInfinity", std::numeric_limits<double>::max(), 0, 1919, 500},
                                           HugeCase{"Infinities", -kInf, kInf, 0, 1079},
                                           HugeCase{"NaNIsIgnored", kNaN, 1, 500, 505},
                                           HugeCase{"BeyondThirtyTwoBits", 1e12, -1e12, 1919, 0},
                                           HugeCase{"BeyondSixtyFourBits", 1e19, 0, 1919, 500}),
                         [](const auto& info) { return std::string(info.param.name); });

// One scroll line can ask for a billion notches; a scroll sends kMaxScrollNotches on each
// axis at most and drops the rest instead of carrying it to the next flush.
TEST_F(Fixture, HugeScrollSendsAtMostTheCapAndKeepsWorking) {
  // Both axes stop at 2400, which is 20 notches of 120. Had the rest been carried over, the calls
  // after this one would send more than they ask for.
  controller.Scroll(1e300, -kInf);
  controller.Scroll(kNaN, 0);  // nothing: NaN adds nothing, and no whole notch is pending
  controller.Scroll(0, 1);
  controller.Scroll(1e9, 1e9);
  // The cap drops whole notches only. Of 20.5 the half stays behind, and the 0.5 of the next call
  // completes it to one notch, "hwheel 120", leaving no remainder.
  controller.Scroll(kMaxScrollNotches + 0.5, -kMaxScrollNotches);  // the fraction is kept
  controller.Scroll(0.5, 0);
  EXPECT_THAT(events.Take(), ElementsAre("hwheel 2400", "wheel -2400", "sleep 10ms", "hwheel 0", "wheel 120",
                                         "sleep 10ms", "hwheel 2400", "wheel 2400", "sleep 10ms", "hwheel 2400",
                                         "wheel -2400", "sleep 10ms", "hwheel 120", "wheel 0", "sleep 10ms"));
  EXPECT_EQ(controller.State().scrollRemX, 0);
}

// Calls the functions beneath the controller directly, with values its own limits would not let
// through.
TEST_F(Fixture, PointerLayerSaturatesOutOfRangeCoordinates) {
  Desktop d{sink, clock};
  sink.x = INT32_MAX;
  EXPECT_EQ(CurrentPointer(d).value(), (Point{INT32_MAX, 500}));
  MovePointerAbsolute(d, INT64_MAX, INT64_MIN);
  // Wheel amounts are cut to whole notches as well as to 32 bits: 2147483640 is 17895697 times
  // 120, the largest multiple that fits.
  ScrollBy(d, INT64_MAX, INT64_MIN);
  EXPECT_THAT(events.Take(), ElementsAre("set 2147483647,-2147483648", "hwheel 2147483640", "wheel -2147483640",
                                         "sleep 10ms"));
}

// --- Desktops without a readable cursor -------------------------------------------------

struct RelativeFixture : Fixture {
  // Switches the sink to a desktop that takes steps, logged as "by x,y", in place of absolute
  // positions.
  RelativeFixture() { sink.relative = true; }
};

struct RelativeCase {
  const char* name;
  std::vector<std::pair<double, double>> moves;
  std::vector<std::string> want;
  double wantRemX, wantRemY;
};

class RelativeMoveTest : public RelativeFixture, public ::testing::WithParamInterface<RelativeCase> {};

// Gain, carried fractions and cutting towards zero must match the absolute case; only the form of
// the event differs.
TEST_P(RelativeMoveTest, KeepsGainAndRemaindersAndSendsTheWholeSteps) {
  const auto& c = GetParam();
  for (auto [dx, dy] : c.moves) controller.Move(dx, dy);
  EXPECT_EQ(events.Take(), c.want);
  EXPECT_EQ(sink.reads, 0) << "the cursor is never read";
  auto st = controller.State();
  EXPECT_NEAR(st.remX, c.wantRemX, 1e-9);
  EXPECT_NEAR(st.remY, c.wantRemY, 1e-9);
}

// With no screen to clamp to, huge motion is limited to the 32-bit range instead, and the excess
// is dropped, so the remainder is 0. Ten events of "by 1,-1" show that hundredths add up here as
// they do for absolute moves.
INSTANTIATE_TEST_SUITE_P(
    Cases, RelativeMoveTest,
    ::testing::Values(
        RelativeCase{"TenIsFifty", {{10, 4}}, {"by 50,20"}, 0, 0},
        RelativeCase{"TenthWaitsForTheNext", {{0.1, 0}, {0.1, 0}}, {"by 1,0"}, 0, 0},
        RelativeCase{"NegativeTruncatesTowardZero", {{-0.3, 1.1}}, {"by -1,5"}, -0.5, 0.5},
        RelativeCase{"HundredthsAddUpToWholePositions", std::vector<std::pair<double, double>>(100, {0.02, -0.02}),
                     std::vector<std::string>(10, "by 1,-1"), 0, 0},
        RelativeCase{"HugeSaturatesToThirtyTwoBits", {{1e308, -kInf}}, {"by 2147483647,-2147483648"}, 0, 0},
        RelativeCase{"NaNAddsNothing", {{kNaN, 1}}, {"by 0,5"}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RelativeFixture, DragMovesRelativelyWithTheButtonHeld) {
  controller.ButtonDown(MouseButton::Left);
  controller.Move(2, 0);
  controller.ButtonUp(MouseButton::Left);
  EXPECT_THAT(events.Take(), ElementsAre("left down", "by 10,0", "left up"));
}

// Without a position to read back there is no way to tell that the cursor stood still. Three times
// the threshold must therefore leave the counter at 0 and write no hint.
TEST_F(RelativeFixture, NoStillCursorHintWithoutAPosition) {
  log::Capture logged;
  for (int i = 0; i < 3 * kNoMoveThreshold; ++i) controller.Move(1, 0);
  EXPECT_EQ(controller.State().consecutiveNoMoveWrites, 0);
  EXPECT_FALSE(controller.State().permissionHintShown);
  EXPECT_THAT(logged.Messages(), IsEmpty());
}

}  // namespace
}  // namespace orvane::input
