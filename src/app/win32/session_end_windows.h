#pragma once
// The end of the Windows session and the return from sleep, for the tray's window: Windows
// ends the process soon after WM_ENDSESSION returns, so the goodbye is said while it is
// handled; after a resume from sleep the network may be another one.
#include <windows.h>

#include <functional>

#include "app/win32/tray_windows.h"

namespace orvane::app {

class SessionEndHook final : public TrayWindowHook {
 public:
  // Both run on the window's thread. `onEnd` need not return; `onResume` must return at once.
  SessionEndHook(std::function<void()> onEnd, std::function<void()> onResume);

  void Attach(HWND) override {}
  void Detach(HWND) override {}
  bool Handle(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  std::function<void()> onEnd_, onResume_;
};

}  // namespace orvane::app
