// The Windows overlay window: a 14x14 layered, topmost, click-through tool window that never
// takes the focus, painted as a red disc on black, with black as its colour key so only the
// disc shows. The window lives until the process ends.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "laser/overlay_window.h"
#include "laser/placement.h"

namespace orvane::laser {

static_assert(kPlaceNoSize == SWP_NOSIZE && kPlaceNoActivate == SWP_NOACTIVATE &&
              kPlaceShowWindow == SWP_SHOWWINDOW);

namespace {

constexpr wchar_t kLaserClassName[] = L"OrvaneLaserOverlay";
constexpr wchar_t kLaserWindowTitle[] = L"Orvane Laser Overlay";
constexpr COLORREF kTransparentColor = RGB(0, 0, 0);
constexpr COLORREF kDotColor = RGB(255, 0, 0);

// Touched only on the overlay thread (the window procedure runs there too).
HWND laserWnd = nullptr;
HINSTANCE laserInst = nullptr;
std::function<void()> onDisplayChange;

// While the dot shows, the monitors' count and the virtual screen are looked at every
// second: Wine sends no WM_DISPLAYCHANGE when a monitor is plugged or unplugged.
constexpr UINT_PTR kMonitorTimer = 1;
constexpr UINT kMonitorTimerMs = 1000;
bool timerRunning = false;
RECT knownDesktop{};
int knownCount = 0;

bool DesktopChanged() {
  const RECT now{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                 GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  const int count = GetSystemMetrics(SM_CMONITORS);
  const bool changed = count != knownCount || !EqualRect(&now, &knownDesktop);
  knownDesktop = now;
  knownCount = count;
  return changed;
}

std::string Narrow(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

BOOL CALLBACK AddMonitor(HMONITOR handle, HDC, LPRECT, LPARAM param) {
  auto& out = *reinterpret_cast<std::vector<Monitor>*>(param);
  MONITORINFOEXW mi{};
  mi.cbSize = sizeof mi;
  if (!GetMonitorInfoW(handle, &mi)) return TRUE;
  Monitor m;
  const RECT& r = mi.rcMonitor;
  m.rect = {r.left, r.top, r.right - r.left, r.bottom - r.top};
  m.primary = (mi.dwFlags & MONITORINFOF_PRIMARY) != 0;
  // The device name (\\.\DISPLAY2) is renumbered when the primary changes; the monitor's
  // device interface path is not.
  DISPLAY_DEVICEW dd{};
  dd.cb = sizeof dd;
  if (EnumDisplayDevicesW(mi.szDevice, 0, &dd, EDD_GET_DEVICE_INTERFACE_NAME)) {
    m.id = Narrow(dd.DeviceID);
    m.name = Narrow(dd.DeviceString);
  }
  std::string device = Narrow(mi.szDevice);
  if (device.rfind("\\\\.\\", 0) == 0) device = device.substr(4);
  if (m.id.empty()) m.id = device;
  m.name = m.name.empty() ? device : m.name + " (" + device + ")";
  out.push_back(m);
  return TRUE;
}

// Flags the monitors that a visible window of another program covers exactly.
BOOL CALLBACK MarkFullScreen(HWND hwnd, LPARAM param) {
  auto& monitors = *reinterpret_cast<std::vector<Monitor>*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid == GetCurrentProcessId() || !IsWindowVisible(hwnd) || IsIconic(hwnd)) return TRUE;
  RECT r;
  if (!GetWindowRect(hwnd, &r)) return TRUE;
  const Rect rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
  for (Monitor& m : monitors) m.fullScreenWindow = m.fullScreenWindow || rect == m.rect;
  return TRUE;
}

void PaintDot(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  HBRUSH background = CreateSolidBrush(kTransparentColor);
  FillRect(dc, &ps.rcPaint, background);
  DeleteObject(background);
  HBRUSH red = CreateSolidBrush(kDotColor);
  HPEN noPen = CreatePen(PS_NULL, 0, 0);
  HGDIOBJ oldPen = SelectObject(dc, noPen);
  HGDIOBJ oldBrush = SelectObject(dc, red);
  Ellipse(dc, 0, 0, kDotSize, kDotSize);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(red);
  DeleteObject(noPen);
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK LaserWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT:
      PaintDot(hwnd);
      return 0;
    case WM_DISPLAYCHANGE:
      DesktopChanged();
      if (onDisplayChange) onDisplayChange();
      return 0;
    case WM_TIMER:
      if (wParam == kMonitorTimer && DesktopChanged() && onDisplayChange) onDisplayChange();
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// Registers the class (a failure, such as the class existing already, is ignored) and
// creates the hidden window with black as its colour key.
void LaserInitWindow(int32_t left, int32_t top) {
  if (laserWnd != nullptr) return;
  laserInst = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = LaserWndProc;
  wc.hInstance = laserInst;
  wc.hbrBackground = CreateSolidBrush(kTransparentColor);
  wc.lpszClassName = kLaserClassName;
  // A class that is not registered keeps no brush; don't leak one per retry.
  if (RegisterClassW(&wc) == 0) DeleteObject(wc.hbrBackground);

  laserWnd = CreateWindowExW(
      WS_EX_TOPMOST | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_NOACTIVATE,
      kLaserClassName, kLaserWindowTitle, WS_POPUP, left, top, kDotSize, kDotSize, nullptr, nullptr,
      laserInst, nullptr);
  if (laserWnd == nullptr) return;
  SetLayeredWindowAttributes(laserWnd, kTransparentColor, 255, LWA_COLORKEY);
  ShowWindow(laserWnd, SW_HIDE);
}

void LaserHide() {
  ShowWindow(laserWnd, SW_HIDE);
  if (timerRunning) KillTimer(laserWnd, kMonitorTimer);
  timerRunning = false;
}

void LaserPumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

class Win32OverlayWindow final : public OverlayWindow {
 public:
  std::vector<Monitor> Monitors() override {
    std::vector<Monitor> out;
    DesktopChanged();  // what is read now is known
    EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&out));
    if (out.size() > 1) EnumWindows(MarkFullScreen, reinterpret_cast<LPARAM>(&out));
    return out;
  }
  bool Create(int32_t left, int32_t top, std::function<void()> displayChanged) override {
    onDisplayChange = std::move(displayChanged);
    LaserInitWindow(left, top);
    return laserWnd != nullptr;
  }
  void Place(int32_t left, int32_t top, uint32_t flags) override {
    SetWindowPos(laserWnd, HWND_TOPMOST, left, top, kDotSize, kDotSize, flags);
    if ((flags & SWP_SHOWWINDOW) && !timerRunning && laserWnd != nullptr) {
      timerRunning = SetTimer(laserWnd, kMonitorTimer, kMonitorTimerMs, nullptr) != 0;
    }
  }
  void Hide() override { LaserHide(); }
  void Repaint() override {
    InvalidateRect(laserWnd, nullptr, FALSE);
    UpdateWindow(laserWnd);
  }
  void PumpMessages() override { LaserPumpMessages(); }
};

}  // namespace

std::unique_ptr<OverlayWindow> NewPlatformWindow() { return std::make_unique<Win32OverlayWindow>(); }

}  // namespace orvane::laser
