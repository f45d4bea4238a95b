// The real overlay window under an overlay thread of the test's own, seen through the window
// manager as another program would see it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "common/eventually.h"
#include "laser/overlay_window.h"
#include "laser/service.h"

namespace orvane::laser {
namespace {

// One overlay for the whole test program, as the tray program has one: its window lasts
// from the first command to the program's end.
Service& Overlay() {
  static Service service(NewPlatformWindow, NewPlatformWakeup());
  return service;
}
void Send(Command command) { Overlay().Post(command); }

// Waits (at most ten seconds) for the overlay thread to get somewhere.
using tests::Eventually;

// The overlay window of this process (another test's program may have one too).
HWND FindOverlay() {
  HWND hwnd = nullptr;
  while ((hwnd = FindWindowExW(nullptr, hwnd, L"OrvaneLaserOverlay", L"Orvane Laser Overlay"))) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == GetCurrentProcessId()) return hwnd;
  }
  return nullptr;
}

RECT RectOf(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return r;
}

TEST(LaserWindow, ShowMoveHideCalibrate) {
  Send(Show{});
  HWND hwnd = nullptr;
  ASSERT_TRUE(Eventually([&] { return (hwnd = FindOverlay()) != nullptr && IsWindowVisible(hwnd); }));

  wchar_t className[64] = {};
  GetClassNameW(hwnd, className, 64);
  EXPECT_EQ(std::wstring(className), L"OrvaneLaserOverlay");
  EXPECT_NE(GetWindowThreadProcessId(hwnd, nullptr), GetCurrentThreadId());

  const RECT r = RectOf(hwnd);
  EXPECT_EQ(r.left, 953);
  EXPECT_EQ(r.top, 533);
  EXPECT_EQ(r.right - r.left, 14);
  EXPECT_EQ(r.bottom - r.top, 14);

  const LONG_PTR ex = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  const LONG_PTR wanted =
      WS_EX_TOPMOST | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_NOACTIVATE;
  EXPECT_EQ(ex & wanted, wanted) << std::hex << ex;
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  EXPECT_EQ(style & (WS_POPUP | WS_VISIBLE | WS_CHILD | WS_CAPTION),
            static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE))
      << std::hex << style;

  COLORREF key = 1;
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(hwnd, &key, &alpha, &flags));
  EXPECT_EQ(key, RGB(0, 0, 0));
  EXPECT_EQ(flags, static_cast<DWORD>(LWA_COLORKEY));

  // Click-through: the point under the dot belongs to whatever is beneath it.
  EXPECT_NE(WindowFromPoint(POINT{960, 540}), hwnd);
  EXPECT_NE(GetForegroundWindow(), hwnd);

  Send(Move{0.01, 0});
  EXPECT_TRUE(Eventually([&] { return RectOf(hwnd).left == 953 + 36; }));
  EXPECT_EQ(RectOf(hwnd).top, 533);
  EXPECT_EQ(RectOf(hwnd).right - RectOf(hwnd).left, 14);

  Send(Hide{});
  EXPECT_TRUE(Eventually([&] { return !IsWindowVisible(hwnd); }));

  // A display change reaches the sleeping overlay thread and shows the dot where it was.
  DWORD_PTR result = 0;
  EXPECT_NE(SendMessageTimeoutW(hwnd, WM_DISPLAYCHANGE, 24, MAKELPARAM(1920, 1080), SMTO_BLOCK,
                                10000, &result),
            0);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_EQ(RectOf(hwnd).left, 953 + 36);

  Send(Calibrate{});
  EXPECT_TRUE(Eventually([&] { return IsWindowVisible(hwnd) && RectOf(hwnd).left == 953; }));
  EXPECT_EQ(FindOverlay(), hwnd);  // still the one window
}

// An idle overlay thread sleeps until it has something to do: over a quiet second it does
// not come back from waiting at all, while a command still wakes it at once.
TEST(LaserWindow, IdleThreadIsNotWokenPeriodically) {
  Send(Show{});
  HWND hwnd = nullptr;
  ASSERT_TRUE(Eventually([&] { return (hwnd = FindOverlay()) != nullptr && IsWindowVisible(hwnd); }));
  Sleep(300);  // let the window system's own messages after showing settle
  const uint64_t before = Overlay().Wakeups();
  Sleep(1000);
  const uint64_t idle = Overlay().Wakeups() - before;
  std::printf("overlay thread wake-ups over an idle second: %llu\n",
              static_cast<unsigned long long>(idle));
  EXPECT_LE(idle, 2u);  // a stray window-system message may come; a ticker would give ~125

  Send(Move{0, 0.01});
  EXPECT_TRUE(Eventually([&] { return Overlay().Wakeups() > before + idle; }));
}

}  // namespace
}  // namespace orvane::laser
