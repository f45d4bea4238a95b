#include "app/win32/session_windows.h"

#include <wtsapi32.h>

#include <utility>

#include "support/log.h"
#include "support/win32/utf16.h"

namespace orvane::app {

SessionWatch::SessionWatch(std::function<void(SessionChange)> onChange) : onChange_(std::move(onChange)) {
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session_)) session_ = 0;
}

void SessionWatch::Attach(HWND hwnd) {
  registered_ = WTSRegisterSessionNotification(hwnd, NOTIFY_FOR_THIS_SESSION) != FALSE;
  if (!registered_)
    log::Printf("session notices unavailable: %s", win32::ErrorText(GetLastError()).c_str());
}

void SessionWatch::Detach(HWND hwnd) {
  if (registered_) WTSUnRegisterSessionNotification(hwnd);
  registered_ = false;
}

bool SessionWatch::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_WTSSESSION_CHANGE || static_cast<DWORD>(lParam) != session_) return false;
  switch (wParam) {
    case WTS_CONSOLE_DISCONNECT:
    case WTS_REMOTE_DISCONNECT:
      onChange_(SessionChange::Disconnected);
      return true;
    case WTS_CONSOLE_CONNECT:
    case WTS_REMOTE_CONNECT:
      onChange_(SessionChange::Connected);
      return true;
    default:
      return false;  // lock, logon and the rest leave the server as it is
  }
}

}  // namespace orvane::app
