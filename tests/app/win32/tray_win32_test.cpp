// The Windows tray facility against a stand-in for Shell_NotifyIconW: a taskbar that is
// not ready at first, and one that still holds the icon when it says it was created.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/win32/tray_windows.h"

namespace orvane::app {
namespace {

using ::testing::ElementsAre;

struct StandInTaskbar {
  static std::string Narrow(const wchar_t* text) {
    std::string out;
    for (; *text; ++text) out += static_cast<char>(*text);
    return out;
  }

  std::mutex mu;
  int refuseAdds = 0;    // this many adds fail, as while the taskbar is starting
  bool hasIcon = false;  // an add then fails, a modify works
  std::vector<std::string> calls;

  NotifyIcon Notify() {
    return [this](DWORD message, NOTIFYICONDATAW* data) {
      std::lock_guard lock(mu);
      switch (message) {
        case NIM_ADD:
          calls.push_back("add");
          if (refuseAdds > 0 || hasIcon) {
            refuseAdds -= refuseAdds > 0;
            return false;
          }
          hasIcon = true;
          return true;
        case NIM_MODIFY:
          if (data->uFlags & NIF_INFO) {
            calls.push_back(Narrow(data->szInfoTitle) + ": " + Narrow(data->szInfo));
            return hasIcon;
          }
          calls.push_back("modify");
          return hasIcon;
        case NIM_SETVERSION:
          calls.push_back("version " + std::to_string(data->uVersion));
          return hasIcon;
        case NIM_DELETE:
          calls.push_back("delete");
          hasIcon = false;
          return true;
      }
      return false;
    };
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(mu);
    return std::exchange(calls, {});
  }
};

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) Sleep(10);
  return done();
}

TEST(Win32TrayIcon, AddIsRetriedUntilTheTaskbarTakesItThenReadyRunsOnce) {
  StandInTaskbar taskbar;
  taskbar.refuseAdds = 3;
  Win32Tray tray(taskbar.Notify(), 10);
  std::atomic<int> ready{0};
  std::thread loop([&] { tray.Run([&] { ++ready; }, [] {}); });
  ASSERT_TRUE(WaitFor([&] { return ready == 1; }));
  EXPECT_THAT(taskbar.Take(), ElementsAre("add", "modify", "add", "modify", "add", "modify", "add", "version 4"));

  // The taskbar says it was created but still holds the icon: it is updated in place,
  // and the ready callback does not run again.
  HWND hwnd = FindWindowW(L"OrvaneTrayWindow", nullptr);
  ASSERT_NE(hwnd, nullptr);
  SendMessageW(hwnd, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_THAT(taskbar.Take(), ElementsAre("add", "modify", "version 4"));
  EXPECT_EQ(ready, 1);

  tray.Quit();
  loop.join();
  EXPECT_THAT(taskbar.Take(), ElementsAre("delete"));
}

TEST(Win32TrayIcon, StartNoticeIsShownOnceWhenTheIconIsFirstAdded) {
  StandInTaskbar taskbar;
  taskbar.refuseAdds = 1;
  Win32Tray tray(taskbar.Notify(), 10);
  tray.SetStartNotice("Title", "Where the icon is");
  std::atomic<int> ready{0};
  std::thread loop([&] { tray.Run([&] { ++ready; }, [] {}); });
  ASSERT_TRUE(WaitFor([&] { return ready == 1; }));
  EXPECT_THAT(taskbar.Take(), ElementsAre("add", "modify", "add", "version 4", "Title: Where the icon is"));

  // A restarted taskbar gets the icon again, not the notice.
  HWND hwnd = FindWindowW(L"OrvaneTrayWindow", nullptr);
  ASSERT_NE(hwnd, nullptr);
  {
    std::lock_guard lock(taskbar.mu);
    taskbar.hasIcon = false;
  }
  SendMessageW(hwnd, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_THAT(taskbar.Take(), ElementsAre("add", "version 4"));

  tray.Quit();
  loop.join();
}

}  // namespace
}  // namespace orvane::app
