#include "app/win32/session_end_windows.h"

#include <utility>

namespace orvane::app {

SessionEndHook::SessionEndHook(std::function<void()> onEnd, std::function<void()> onResume)
    : onEnd_(std::move(onEnd)), onResume_(std::move(onResume)) {}

bool SessionEndHook::Handle(UINT msg, WPARAM wParam, LPARAM) {
  // WM_QUERYENDSESSION is left to the default answer, yes.
  if (msg == WM_ENDSESSION && wParam) {
    if (onEnd_) onEnd_();
    return true;
  }
  if (msg == WM_POWERBROADCAST && (wParam == PBT_APMRESUMEAUTOMATIC || wParam == PBT_APMRESUMESUSPEND)) {
    if (onResume_) onResume_();
  }
  return false;
}

}  // namespace orvane::app
