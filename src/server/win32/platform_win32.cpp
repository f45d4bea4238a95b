#include <windows.h>
#include <timeapi.h>

#include <mutex>

#include "server/platform.h"

namespace orvane::server::platform {

const std::string_view kHostOS = "windows";
const bool kReuseAddress = false;

namespace {
std::mutex fineMu;
int fineHolds = 0;
}  // namespace

// The default resolution of 15.6 ms would stretch an 8 ms timer to about 16 ms. One
// millisecond is requested only while some queue has motion pending.
void FineTimerAcquire() {
  std::lock_guard lock(fineMu);
  if (fineHolds++ == 0) timeBeginPeriod(1);
}

void FineTimerRelease() {
  std::lock_guard lock(fineMu);
  if (fineHolds > 0 && --fineHolds == 0) timeEndPeriod(1);
}

// Winsock sockets are inheritable from birth; ShellExecute starts its programs with
// inheritance on.
void KeepFromChildren(std::uintptr_t socket) {
  SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
}

}  // namespace orvane::server::platform
