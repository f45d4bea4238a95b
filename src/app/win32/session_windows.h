#pragma once
// Session notices for the tray's window: the program's own session disconnected (another
// user switched in, a remote desktop ended) or connected again, handed on as SessionChange.
#include <windows.h>

#include <functional>

#include "app/tray_controller.h"
#include "app/win32/tray_windows.h"

namespace orvane::app {

class SessionWatch final : public TrayWindowHook {
 public:
  // `onChange` runs on the window's thread and must return at once.
  explicit SessionWatch(std::function<void(SessionChange)> onChange);

  void Attach(HWND hwnd) override;
  void Detach(HWND hwnd) override;
  bool Handle(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  bool Register();

  std::function<void(SessionChange)> onChange_;
  HWND hwnd_ = nullptr;
  DWORD session_ = 0;
  bool registered_ = false;
  int retries_ = 0;
};

}  // namespace orvane::app
