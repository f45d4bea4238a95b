// The controller through the real Win32 sink, observed by low-level hooks.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "hook_observer.h"
#include "input/win32/brightness_win32.h"
#include "input/controller.h"
#include "input/win32/process_runner_win32.h"
#include "support/log.h"
#include "support/win32/utf16.h"

namespace orvane::input {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::StartsWith;
using testing::HookObserver;

std::string Key(bool up, unsigned vk, unsigned scan, bool ext = false) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s vk=%u scan=%X%s injected", up ? "up" : "down", vk, scan, ext ? " ext" : "");
  return buf;
}
std::string VkKey(bool up, unsigned vk, bool ext = false) {
  return Key(up, vk, MapVirtualKeyA(vk & 0xFF, MAPVK_VK_TO_VSC), ext);
}

struct Win32Input : ::testing::Test {
  HookObserver observer;
  std::shared_ptr<Controller> controller = NewController();
  void SetUp() override { ASSERT_TRUE(observer.Installed()); }
};

// Puts the cursor at (x, y) and waits until Windows reports it there. Under Wine the first
// cursor calls of a process can fail while the prefix's desktop is still starting on a busy
// machine; the wait is bounded.
bool PlaceCursor(int x, int y) {
  for (int i = 0; i < 100; ++i) {
    POINT p{};
    if (SetCursorPos(x, y) && GetCursorPos(&p) && p.x == x && p.y == y) return true;
    Sleep(50);
  }
  return false;
}

// Cursor moves need no hooks; under Wine a process's cursor calls can stall while its own
// low-level hooks are installed, so this test runs in a process of its own without them.
TEST(Win32Cursor, MoveGoesThroughTheCursorWithGain) {
  std::shared_ptr<Controller> controller = NewController();
  ASSERT_TRUE(PlaceCursor(400, 300));
  controller->Move(10, 0);
  POINT p{};
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 450);
  EXPECT_EQ(p.y, 300);
  controller->Move(0.1, 0);
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 450);
  controller->Move(0.1, 0);
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 451);
}

TEST_F(Win32Input, ButtonAndWheelEventsReachWindowsInput) {
  SetCursorPos(700, 500);
  controller->Click(MouseButton::Left);
  controller->DoubleClick(MouseButton::Right);
  controller->ClickCount(MouseButton::Left, 2);
  controller->ButtonDown(MouseButton::Middle);
  controller->ButtonUp(MouseButton::Middle);
  controller->Scroll(1, -2.5);
  controller->Scroll(0, 1.5);  // with the -0.5 kept from before: one notch
  std::vector<std::string> want = {
      "WM_LBUTTONDOWN injected", "WM_LBUTTONUP injected",   "WM_RBUTTONDOWN injected", "WM_RBUTTONUP injected",
      "WM_RBUTTONDOWN injected", "WM_RBUTTONUP injected",   "WM_LBUTTONDOWN injected", "WM_LBUTTONUP injected",
      "WM_LBUTTONDOWN injected", "WM_LBUTTONUP injected",   "WM_MBUTTONDOWN injected", "WM_MBUTTONUP injected",
      "WM_MOUSEHWHEEL 120 injected", "WM_MOUSEWHEEL -240 injected", "WM_MOUSEHWHEEL 0 injected",
      "WM_MOUSEWHEEL 120 injected"};
  EXPECT_THAT(observer.Take(want.size()), ElementsAreArray(want));
}

TEST_F(Win32Input, KeysTypedCharactersAndShortcutsReachWindowsInput) {
  const unsigned kPacket = VK_PACKET;
  controller->KeyTap(" Enter ");
  controller->KeyTap("arrowleft");
  controller->KeyTap("A");
  controller->KeyTap("\U0001F600");
  controller->Shortcut({"control"}, "c");
  controller->Shortcut({"ctrl"}, "+");
  controller->KeyTap("volume_up");
  std::vector<std::string> want = {
      VkKey(false, 13), VkKey(true, 13),
      VkKey(false, 37, true), VkKey(true, 37, true),
      Key(false, kPacket, 0x41), Key(true, kPacket, 0x41),
      Key(false, kPacket, 0xD83D), Key(true, kPacket, 0xD83D), Key(false, kPacket, 0xDE00), Key(true, kPacket, 0xDE00),
      VkKey(false, 17), VkKey(false, 'C'), VkKey(true, 17), VkKey(true, 'C'),
      VkKey(false, 17), VkKey(false, VK_OEM_PLUS), VkKey(true, 17), VkKey(true, VK_OEM_PLUS),
      Key(false, VK_VOLUME_UP, 0), Key(true, VK_VOLUME_UP, 0)};
  EXPECT_THAT(observer.Take(want.size()), ElementsAreArray(want));
}

std::wstring ExeFolder() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path, n);
  return p.substr(0, p.find_last_of(L"\\/"));
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

template <class Pred>
bool WaitFor(Pred pred) {
  for (int i = 0; i < 500 && !pred(); ++i) Sleep(10);
  return pred();
}

// Where the fake powershell.exe writes the arguments it received, and its exit status.
struct FakePowershellArgs {
  std::string argsFile;
  FakePowershellArgs() {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    argsFile = orvane::win32::Narrow(tmp) + "orvane-fake-args.bin";
    DeleteFileA(argsFile.c_str());
    SetEnvironmentVariableA("ORVANE_FAKE_ARGS", argsFile.c_str());
    SetEnvironmentVariableA("ORVANE_FAKE_EXIT", "0");
  }
  ~FakePowershellArgs() { DeleteFileA(argsFile.c_str()); }
};

// Puts the fake powershell.exe first on %PATH% while it lives.
struct FakePowershellOnPath : FakePowershellArgs {
  std::wstring saved;
  FakePowershellOnPath() {
    wchar_t buf[32767];
    DWORD n = GetEnvironmentVariableW(L"PATH", buf, 32767);
    saved.assign(buf, n);
    SetEnvironmentVariableW(L"PATH", (ExeFolder() + L"\\fakebin;" + saved).c_str());
  }
  ~FakePowershellOnPath() { SetEnvironmentVariableW(L"PATH", saved.c_str()); }
};

// Wine's powershell.exe stub in the system folder, where the program starts PowerShell,
// set aside while it lives: replaced by the fake, or by nothing.
struct SystemPowershell {
  std::wstring target = orvane::win32::Widen(*win32::SystemProgramPath(win32::kBrightnessProgram));
  std::wstring aside = target + L".orig";
  explicit SystemPowershell(bool fake) {
    MoveFileExW(target.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING);
    if (fake) CopyFileW((ExeFolder() + L"\\fakebin\\powershell.exe").c_str(), target.c_str(), FALSE);
  }
  ~SystemPowershell() {
    DeleteFileW(target.c_str());
    MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
};

// The fake in the system folder, and a %PATH% without that folder, so only a start by the
// full path finds it.
struct FakePowershellInSystemFolder : FakePowershellArgs {
  SystemPowershell system{true};
  std::wstring saved;
  FakePowershellInSystemFolder() {
    wchar_t buf[32767];
    saved.assign(buf, GetEnvironmentVariableW(L"PATH", buf, 32767));
    SetEnvironmentVariableW(L"PATH", L"C:\\windows\\system32;C:\\windows");
  }
  ~FakePowershellInSystemFolder() { SetEnvironmentVariableW(L"PATH", saved.c_str()); }
};

std::string Joined(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += a + '\0';
  return s;
}

TEST_F(Win32Input, BrightnessWithoutPowershellLogsTheFailureAndInputGoesOn) {
  FakePowershellOnPath onPath;  // found on %PATH%, which is never searched for it
  SystemPowershell none{false};
  log::Capture capture;
  controller->KeyTap("BrightnessUp");
  ASSERT_TRUE(WaitFor([&] { return !capture.Messages().empty(); }));
  EXPECT_THAT(capture.Messages(),
              ElementsAre(StartsWith("windows brightness change failed: exec: \"C:\\windows\\system32\\"
                                     "WindowsPowerShell\\v1.0\\powershell.exe\": ")));
  EXPECT_EQ(ReadFile(onPath.argsFile), "");
  controller->KeyTap("tab");
  EXPECT_THAT(observer.Take(2), ElementsAre(VkKey(false, 9), VkKey(true, 9)));
}

TEST_F(Win32Input, BrightnessFailingWithAStatusLogsIt) {
  FakePowershellInSystemFolder fake;
  SetEnvironmentVariableA("ORVANE_FAKE_EXIT", "1");
  log::Capture capture;
  controller->KeyTap("brightnessup");
  ASSERT_TRUE(WaitFor([&] { return !capture.Messages().empty(); }));
  EXPECT_THAT(capture.Messages(), ElementsAre("windows brightness change failed: exit status 1"));
  EXPECT_EQ(ReadFile(fake.argsFile), Joined(win32::BrightnessArguments(10)));
}

TEST_F(Win32Input, BrightnessKeyRunsPowershellFromTheSystemFolderWithTheScriptUnchanged) {
  FakePowershellInSystemFolder fake;
  log::Capture capture;
  controller->KeyTap("brightness_down");
  ASSERT_TRUE(WaitFor([&] { return !ReadFile(fake.argsFile).empty(); }));
  EXPECT_EQ(ReadFile(fake.argsFile), Joined(win32::BrightnessArguments(-10)));
  Sleep(100);  // give a failure line, if any, the time to appear
  EXPECT_TRUE(capture.Messages().empty());
}

TEST(Win32ProcessRunner, ReportsTheExitStatusAndPassesTrickyArgumentsUnchanged) {
  FakePowershellOnPath fake;
  SetEnvironmentVariableA("ORVANE_FAKE_EXIT", "3");
  std::vector<std::string> args = {"", "say \"hi\" to $env:USER", "C:\\path with\\", "\\\\\"", "tab\there", "\u00E9\U0001F600"};
  win32::Win32ProcessRunner runner;
  EXPECT_EQ(runner.Run("powershell.exe", args).Text(), "exit status 3");
  EXPECT_EQ(ReadFile(fake.argsFile), Joined(args));
}

TEST(Win32ProcessRunner, EndsAProgramThatOutlivesItsTime) {
  FakePowershellOnPath fake;
  SetEnvironmentVariableA("ORVANE_FAKE_HANG", "1");
  win32::Win32ProcessRunner runner(300);
  Error err = runner.Run("powershell.exe", {"-Command", "x"});
  SetEnvironmentVariableA("ORVANE_FAKE_HANG", nullptr);
  EXPECT_EQ(err.Text(), "no result within 300 ms: ended");
}

TEST(Win32ProcessRunner, SkipsRelativeFoldersOfThePath) {
  FakePowershellOnPath fake;
  // The stand-in's folder named relative to the current folder, in the forms a relative
  // %PATH% entry takes: from the current folder, and from the root of the current drive.
  std::wstring dir = ExeFolder() + L"\\fakebin";
  SetCurrentDirectoryW(ExeFolder().c_str());
  for (std::wstring entry : {std::wstring(L"fakebin"), std::wstring(L".\\fakebin"), dir.substr(2)}) {
    SetEnvironmentVariableW(L"PATH", (entry + L";C:\\windows\\system32").c_str());
    EXPECT_TRUE(win32::FindOnPath("powershell.exe").Failed()) << orvane::win32::Narrow(entry);
  }
  SetEnvironmentVariableW(L"PATH", dir.c_str());
  EXPECT_EQ(win32::FindOnPath("powershell.exe").Value(), dir + L"\\powershell.exe");
}

}  // namespace
}  // namespace orvane::input
