/*
 * Turns the sink's mouse, keyboard and text calls into Win32 input. Most events are built as INPUT
 * records and pass through Inject, which sends them in one call and reports the outcome to Note.
 * Cursor calls report there too, and `refused_` is the state they share, so a run of refusals is
 * logged at its start and end only. LegacyKey goes straight to Windows and takes no part in this.
 */
#include "input/win32/input_sink_win32.h"

#include <windows.h>

#include "support/log.h"

namespace orvane::input::win32 {

namespace {

// shcore's GetDpiForMonitor with MDT_EFFECTIVE_DPI (0).
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

// Looked up once: systems before Windows 8.1 lack it.
GetDpiForMonitorFn GetDpiForMonitor() {
  // The library is never freed, since the function pointer is kept for the life of the process.
  // The flag limits the search to the system folder.
  static const auto fn = [] {
    HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return shcore ? reinterpret_cast<GetDpiForMonitorFn>(
                        reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                  : nullptr;
  }();
  return fn;
}

INPUT Mouse(DWORD flags, DWORD data) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  in.mi.mouseData = data;
  return in;
}

}  // namespace

const std::vector<std::string> kWindowsStillCursorHint = {
    "WARNING: Movement events are arriving, but the Windows cursor is not moving.",
    "ACTION: Close or answer the administrator window, UAC prompt or lock screen that has the focus; "
    "Windows keeps input from this program away from them."};

namespace {

class SystemCalls final : public InputCalls {
 public:
  // The leading `::` picks the Win32 function; without it the method name would hide it.
  UINT SendInput(UINT count, INPUT* inputs) override { return ::SendInput(count, inputs, sizeof(INPUT)); }
  bool GetCursorPos(POINT* p) override { return ::GetCursorPos(p) != FALSE; }
  bool SetCursorPos(int x, int y) override { return ::SetCursorPos(x, y) != FALSE; }
};

}  // namespace

InputCalls& SystemInputCalls() {
  static SystemCalls calls;
  return calls;
}

// exchange returns the previous state, so when several threads report the same change only one of
// them logs it.
void Win32InputSink::Note(bool accepted) {
  if (accepted) {
    if (refused_.exchange(false)) log::Line(kInputAcceptedAgain);
  } else if (!refused_.exchange(true)) {
    log::Line(kInputRefused);
  }
}

void Win32InputSink::Inject(std::vector<INPUT> inputs) {
  // An empty batch would compare 0 with 0 and end a refusal episode though Windows took nothing.
  if (inputs.empty()) return;
  Note(calls_.SendInput(static_cast<UINT>(inputs.size()), inputs.data()) == inputs.size());
}

std::optional<CursorPosition> Win32InputSink::CursorPos() {
  POINT p{};
  // A read that works ends no episode: only input that Windows takes does.
  if (!calls_.GetCursorPos(&p)) {
    Note(false);
    return std::nullopt;
  }
  return CursorPosition{static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)};
}

void Win32InputSink::SetCursorPos(int32_t x, int32_t y) { Note(calls_.SetCursorPos(x, y)); }

uint32_t Win32InputSink::PointerDpi() {
  POINT p{};
  if (auto fn = GetDpiForMonitor(); fn != nullptr && calls_.GetCursorPos(&p)) {
    UINT dpiX = 0, dpiY = 0;
    // One value is enough, as the effective DPI is the same on both axes. If the call fails, the
    // system DPI below is used; a result of 0 means that no DPI could be read.
    if (SUCCEEDED(fn(MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST), 0, &dpiX, &dpiY))) return dpiX;
  }
  // The system DPI, which every monitor has before Windows 8.1.
  HDC dc = GetDC(nullptr);
  if (dc == nullptr) return 0;
  int dpi = GetDeviceCaps(dc, LOGPIXELSX);
  ReleaseDC(nullptr, dc);
  return dpi > 0 ? static_cast<uint32_t>(dpi) : 0;
}

void Win32InputSink::Button(MouseButton button, bool down) {
  DWORD flags = 0;
  switch (button) {
    case MouseButton::Left: flags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP; break;
    case MouseButton::Right: flags = down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP; break;
    case MouseButton::Middle: flags = down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP; break;
  }
  Inject({Mouse(flags, 0)});
}

void Win32InputSink::Wheel(bool horizontal, int32_t amount) {
  // The cast keeps the bits of a negative turn: -120 becomes 0xFFFFFF88, which Windows reads back
  // as signed.
  Inject({Mouse(horizontal ? MOUSEEVENTF_HWHEEL : MOUSEEVENTF_WHEEL, static_cast<DWORD>(amount))});
}

void Win32InputSink::Key(uint16_t vk, uint16_t scan, bool up, bool extended) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = scan;
  // The extended flag tells apart keys that share a scan code, such as right Ctrl from left Ctrl.
  in.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (extended ? KEYEVENTF_EXTENDEDKEY : 0);
  Inject({in});
}

// Each UTF-16 unit becomes a press and a release, so a surrogate pair makes four events. They go
// in a single SendInput call, which keeps other input from landing between them.
void Win32InputSink::Unicode(const std::vector<uint16_t>& units) {
  std::vector<INPUT> ins;
  ins.reserve(units.size() * 2);
  for (uint16_t u : units) {
    for (bool up : {false, true}) {
      INPUT in{};
      in.type = INPUT_KEYBOARD;
      in.ki.wScan = u;
      in.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
      ins.push_back(in);
    }
  }
  Inject(std::move(ins));
}

// keybd_event returns nothing, so a refusal cannot be noticed here.
void Win32InputSink::LegacyKey(uint8_t vk, bool up) { keybd_event(vk, 0, up ? KEYEVENTF_KEYUP : 0, 0); }

int16_t Win32InputSink::LayoutKey(char c) {
  // The layout of the window that gets the keys: this thread's own is the one the program
  // started with, not the one the user switched to.
  HWND wnd = GetForegroundWindow();
  // Thread 0 stands for the calling thread, the fallback when no window is in the foreground.
  HKL layout = GetKeyboardLayout(wnd != nullptr ? GetWindowThreadProcessId(wnd, nullptr) : 0);
  // Going through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9. The
  // result holds the virtual key in its low byte and the shift state in its high byte, or is -1
  // when no key types the character.
  return ::VkKeyScanExW(static_cast<wchar_t>(static_cast<unsigned char>(c)), layout);
}

// The result is 0 when the virtual key has no scan code.
uint16_t Win32InputSink::ScanCode(uint8_t vk) { return static_cast<uint16_t>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC)); }

}  // namespace orvane::input::win32
