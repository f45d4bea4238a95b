#include "app/win32/session_windows.h"

#include <wtsapi32.h>

#include <utility>

#include "support/log.h"
#include "support/win32/utf16.h"

namespace orvane::app {

namespace {
// Early in a logon (started from the Run key) the session service may not be ready yet and
// the registration fails with RPC_S_INVALID_BINDING; it is tried again every 5 s for a
// minute. The timer id is this file's own on the shared window.
constexpr UINT_PTR kRetryTimer = 0x5e55;
constexpr UINT kRetryMs = 5000;
constexpr int kMaxRetries = 12;
}  // namespace

SessionWatch::SessionWatch(std::function<void(SessionChange)> onChange) : onChange_(std::move(onChange)) {
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session_)) session_ = 0;
}

bool SessionWatch::Register() {
  registered_ = WTSRegisterSessionNotification(hwnd_, NOTIFY_FOR_THIS_SESSION) != FALSE;
  return registered_;
}

void SessionWatch::Attach(HWND hwnd) {
  hwnd_ = hwnd;
  if (Register()) return;
  const DWORD code = GetLastError();
  if (code == RPC_S_INVALID_BINDING && SetTimer(hwnd_, kRetryTimer, kRetryMs, nullptr) != 0) return;
  log::Printf("session notices unavailable: %s", win32::ErrorText(code).c_str());
}

void SessionWatch::Detach(HWND hwnd) {
  KillTimer(hwnd, kRetryTimer);
  if (registered_) WTSUnRegisterSessionNotification(hwnd);
  registered_ = false;
  hwnd_ = nullptr;
}

bool SessionWatch::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_TIMER && wParam == kRetryTimer) {
    if (Register()) {
      KillTimer(hwnd_, kRetryTimer);
    } else if (++retries_ >= kMaxRetries) {
      const DWORD code = GetLastError();
      KillTimer(hwnd_, kRetryTimer);
      log::Printf("session notices unavailable: %s", win32::ErrorText(code).c_str());
    }
    return true;
  }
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
