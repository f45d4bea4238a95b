// The Windows overlay window: a 14x14 layered, topmost, click-through tool window that never
// takes the focus, painted as a red disc on black, with black as its colour key so only the
// disc shows. The window lives until the process ends.
#include <windows.h>

#include <utility>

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
      if (onDisplayChange) onDisplayChange();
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

void LaserHide() { ShowWindow(laserWnd, SW_HIDE); }

void LaserPumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

class Win32OverlayWindow final : public OverlayWindow {
 public:
  ScreenSize PrimaryScreenSize() override {
    return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  bool Create(int32_t left, int32_t top, std::function<void()> displayChanged) override {
    onDisplayChange = std::move(displayChanged);
    LaserInitWindow(left, top);
    return laserWnd != nullptr;
  }
  void Place(int32_t left, int32_t top, uint32_t flags) override {
    SetWindowPos(laserWnd, HWND_TOPMOST, left, top, kDotSize, kDotSize, flags);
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
