// The X11 input sink and the Linux controller against a real X server (run under
// scripts/with-xvfb), observed by an X client of the test's own.
#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "input/desktop_controller.h"
#include "input/x11/input_sink_x11.h"
#include "observer.h"
// After gtest: Xlib defines None.
#include <X11/extensions/XTest.h>
#include "support/clock.h"

namespace orvane::input {
namespace {

using testing_x11::KeysymChar;
using testing_x11::Observer;
using testing_x11::Seen;

// The controller's pauses between events do not matter to an X server.
class NoPauseClock final : public Clock {
 public:
  TimePoint Now() override { return {}; }
  void Sleep(Duration) override {}
};

class X11Input : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(observer.Ok()) << "no X display";
    ASSERT_TRUE(sink.Ready());
  }
  // Every event the sink sent has reached the server once Sync returns.
  std::vector<Seen> Presses(std::size_t n) {
    sink.Sync();
    std::vector<Seen> out;
    for (const auto& s : observer.Collect(n)) {
      if (s.type == KeyPress || s.type == ButtonPress) out.push_back(s);
    }
    return out;
  }

  Observer observer;
  x11::X11InputSink sink;
  NoPauseClock clock;
  DesktopController controller{sink, clock};
};

TEST_F(X11Input, MovesByFiveTimesTheDeltasWithSubPixelRemaindersAndStopsAtTheEdge) {
  sink.SetCursorPos(100, 100);
  controller.Move(10, 4);
  int x, y;
  sink.Sync();
  observer.Pointer(x, y);
  EXPECT_EQ(x, 150);
  EXPECT_EQ(y, 120);

  controller.Move(0.1, -0.1);  // half a pixel each way: nothing yet
  controller.Move(0.1, -0.1);
  sink.Sync();
  observer.Pointer(x, y);
  EXPECT_EQ(x, 151);
  EXPECT_EQ(y, 119);

  controller.Move(-1000, -1000);
  sink.Sync();
  observer.Pointer(x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

// Between its own moves the sink answers cursor reads from the position it keeps, so a
// stream of moves seldom waits for the server; motion by anyone else must still be seen, or
// the next move would put the pointer back where the sink last left it.
TEST_F(X11Input, MovesStartFromWhereOtherMotionLeftThePointer) {
  ASSERT_TRUE(sink.KeepsCursor()) << "the X server reports no raw motion";
  Display* user = observer.Connection();
  const auto userMoves = [&](int x, int y) {
    XTestFakeMotionEvent(user, -1, x, y, CurrentTime);
    XSync(user, False);
  };
  sink.SetCursorPos(100, 100);
  controller.Move(1, 0);
  int x, y;
  sink.Sync();
  observer.Pointer(x, y);
  ASSERT_EQ(x, 105);

  // The pointer moved by someone else, between two moves and between a move's read and
  // write: each move starts from where that left it.
  for (int i = 0; i < 3; ++i) {
    userMoves(300 + 10 * i, 300);
    controller.Move(1, 0);
    sink.Sync();
    observer.Pointer(x, y);
    EXPECT_EQ(x, 305 + 10 * i) << i;
    EXPECT_EQ(y, 300) << i;
  }

  // Kept: a warp makes no raw motion, so a read right after a move still gives the
  // position the move left (a later move re-reads once kCursorKeptFor has passed).
  XWarpPointer(user, None, DefaultRootWindow(user), 0, 0, 0, 0, 700, 700);
  XSync(user, False);
  CursorPosition kept = sink.CursorPos().value();
  EXPECT_EQ(kept.x, 325);
  EXPECT_EQ(kept.y, 300);
  // An own write moves the kept position as the server moves the pointer, held inside the
  // screen; its raw motion, which carries the target, is known as its own.
  sink.SetCursorPos(-50, 400);
  kept = sink.CursorPos().value();
  EXPECT_EQ(kept.x, 0);
  EXPECT_EQ(kept.y, 400);
  sink.Sync();
  observer.Pointer(x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 400);
  EXPECT_EQ(sink.CursorPos().value().x, 0);
  userMoves(800, 800);
  controller.Move(1, 1);
  sink.Sync();
  observer.Pointer(x, y);
  EXPECT_EQ(x, 805);
  EXPECT_EQ(y, 805);
}

TEST_F(X11Input, TheLinuxControllerDrivesTheCursor) {
  sink.SetCursorPos(500, 500);
  sink.Sync();
  std::shared_ptr<Controller> c = NewController();
  c->Move(-2, 3);
  // That controller's own connection reaches the server in its own time.
  int x = 0, y = 0;
  for (int i = 0; i < 200 && !(x == 490 && y == 515); ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    observer.Pointer(x, y);
  }
  EXPECT_EQ(x, 490);
  EXPECT_EQ(y, 515);
}

TEST_F(X11Input, ClicksAndDragButtons) {
  sink.SetCursorPos(300, 300);
  controller.Click(MouseButton::Left);
  controller.Click(MouseButton::Right);
  controller.Click(MouseButton::Middle);
  controller.DoubleClick(MouseButton::Left);
  auto seen = Presses(5);
  ASSERT_EQ(seen.size(), 5u);
  unsigned int want[] = {1, 3, 2, 1, 1};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(seen[i].detail, want[i]) << i;

  controller.ButtonDown(MouseButton::Left);
  controller.Move(4, 0);
  controller.ButtonUp(MouseButton::Left);
  sink.Sync();
  auto all = observer.Collect(1);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].type, ButtonPress);
  EXPECT_EQ(all[1].type, ButtonRelease);
  EXPECT_TRUE(all[1].state & Button1Mask);  // still held when released after the move
}

// Two connections: one presses the left button while the other releases or clicks it,
// then both end, each letting go of its own press only if that is still the last thing
// done to the button; a typist beside them borrows spare keycodes all the while. The
// server must have the button up after every trial.
TEST_F(X11Input, APressRacingAnotherConnectionsReleaseIsNotLeftDown) {
  constexpr int kTrials = 150;
  sink.SetCursorPos(300, 300);
  std::barrier start(3), done(3);
  std::atomic<bool> typing{true};
  std::thread typist([&] {
    const char* chars[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xC5\x82", "\xC3\x9F"};  // é € ł ß
    for (int i = 0; typing; ++i) controller.KeyTap(chars[i % 4]);
  });
  std::thread a([&] {
    for (int i = 0; i < kTrials; ++i) {
      start.arrive_and_wait();
      ButtonGeneration pressed = controller.ButtonDown(MouseButton::Left);
      controller.ReleaseIfLast(MouseButton::Left, pressed);
      done.arrive_and_wait();
    }
  });
  std::thread b([&] {
    for (int i = 0; i < kTrials; ++i) {
      start.arrive_and_wait();
      if (i % 2 == 0) {
        controller.ButtonUp(MouseButton::Left);
      } else {
        controller.Click(MouseButton::Left);
      }
      done.arrive_and_wait();
    }
  });
  Display* d = observer.Connection();
  int stuck = 0;
  for (int i = 0; i < kTrials; ++i) {
    start.arrive_and_wait();
    done.arrive_and_wait();
    sink.Sync();
    Window root, child;
    int rx, ry, wx, wy;
    unsigned int mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    if (mask & Button1Mask) {
      ++stuck;
      controller.ButtonUp(MouseButton::Left);  // the next trial starts released
    }
  }
  a.join();
  b.join();
  typing = false;
  typist.join();
  EXPECT_EQ(stuck, 0) << "trials of " << kTrials << " that left the button down";
  sink.Sync();
  (void)observer.Drain();
}

TEST_F(X11Input, WheelTurnsAreClicksOfButtonsFourToSeven) {
  sink.SetCursorPos(300, 300);
  struct Case {
    bool horizontal;
    int32_t amount;
    std::vector<unsigned int> buttons;
  };
  const Case cases[] = {
      {false, 240, {4, 4}},  // away from the user: up
      {false, -120, {5}},
      {true, 120, {7}},  // right
      {true, -360, {6, 6, 6}},
      {false, 60, {}},  // half a click waits ...
      {false, 60, {4}},  // ... for the other half
  };
  for (const auto& c : cases) {
    sink.Wheel(c.horizontal, c.amount);
    std::vector<unsigned int> got;
    for (const auto& s : Presses(c.buttons.size())) got.push_back(s.detail);
    EXPECT_EQ(got, c.buttons) << c.horizontal << " " << c.amount;
  }

  controller.Scroll(0, -1.5);  // one whole notch now, the half kept
  std::vector<unsigned int> got;
  for (const auto& s : Presses(1)) got.push_back(s.detail);
  EXPECT_EQ(got, std::vector<unsigned int>{5});

  // A scroll of a billion notches each way is kMaxScrollNotches clicks on each axis.
  controller.Scroll(1e9, -1e9);
  sink.Sync();
  std::map<unsigned int, int> clicks;
  for (const auto& s : observer.Drain()) {
    if (s.type == ButtonPress) ++clicks[s.detail];
  }
  EXPECT_EQ(clicks, (std::map<unsigned int, int>{{5, kMaxScrollNotches}, {7, kMaxScrollNotches}}));
}

TEST_F(X11Input, NamedKeysShortcutsAndMediaKeys) {
  controller.KeyTap("enter");
  controller.KeyTap("F5");
  controller.KeyTap("volumeup");
  controller.KeyTap("mute");
  controller.Shortcut({"ctrl"}, "c");
  controller.Shortcut({"shift"}, "tab");
  auto seen = Presses(8);
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen[0].detail, XK_Return);
  EXPECT_EQ(seen[1].detail, XK_F5);
  EXPECT_EQ(seen[2].detail, XF86XK_AudioRaiseVolume);
  EXPECT_EQ(seen[3].detail, XF86XK_AudioMute);
  EXPECT_EQ(seen[4].detail, XK_Control_L);
  EXPECT_EQ(seen[5].detail, XK_c);
  EXPECT_TRUE(seen[5].state & ControlMask);
  EXPECT_EQ(seen[6].detail, XK_Shift_L);
  EXPECT_EQ(seen[7].detail, XK_Tab);
  EXPECT_TRUE(seen[7].state & ShiftMask);
  // Every modifier went up again.
  sink.Sync();
  (void)observer.Drain();
  controller.KeyTap("enter");
  auto after = Presses(1);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].state & (ControlMask | ShiftMask), 0u);
}

TEST_F(X11Input, TypesAnyCharacterAndRestoresTheKeyboardMapAfterwards) {
  const char* text[] = {"a", "Z", "7", "\xC3\xA9" /* é */, "\xE2\x82\xAC" /* € */, "\xF0\x9F\x98\x80" /* 😀 */, "?"};
  const char32_t want[] = {U'a', U'Z', U'7', U'\u00E9', U'\u20AC', U'\U0001F600', U'?'};
  for (const char* t : text) controller.KeyTap(t);
  auto seen = Presses(7);
  ASSERT_EQ(seen.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(KeysymChar(seen[i].detail), want[i]) << i;

  // The borrowed keycodes are free again once the sink ends.
  {
    x11::X11InputSink other;
    other.Unicode({0x00E9});
  }
  Display* d = observer.Connection();
  int minCode, maxCode, per;
  XDisplayKeycodes(d, &minCode, &maxCode);
  KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &per);
  int keycodes = 0;  // holding é
  for (int code = 0; code <= maxCode - minCode; ++code) {
    bool holds = false;
    for (int i = 0; i < per; ++i) holds = holds || map[code * per + i] == XK_eacute;
    keycodes += holds;
  }
  XFree(map);
  EXPECT_EQ(keycodes, 1) << "only the test's own sink still holds é";
}

TEST_F(X11Input, LayoutLookUpsGiveTheKeyAndItsShiftState) {
  struct Case {
    char c;
    int16_t want;
  };
  const Case cases[] = {
      {'a', 'A'},  {'A', 0x100 | 'A'}, {'1', '1'}, {'!', 0x100 | '1'}, {';', 186},
      {' ', 32},   {'/', 191},         {'?', 0x100 | 191},  {'\x01', -1}, {'\xE9', -1},
  };
  for (const auto& c : cases) EXPECT_EQ(sink.LayoutKey(c.c), c.want) << int(c.c);
}

}  // namespace
}  // namespace orvane::input
