// First: asio brings in winsock2.h, which must come before windows.h.
#include "server/platform.h"

#include <windows.h>
#include <timeapi.h>

#include <mutex>

namespace orvane::server::platform {

const std::string_view kHostOS = "windows";
const bool kReuseAddress = false;

namespace {
std::mutex fineMu;
int fineHolds = 0;

// Windows 11 ignores a process's timer resolution request while its windows are hidden or
// covered, which this program's nearly always are, unless the process opts out of that
// throttling. Looked up by name: older systems lack the call or the setting, and then
// honour the request anyway.
void KeepTimerResolution() {
  using SetFn = BOOL(WINAPI*)(HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto set = kernel ? reinterpret_cast<SetFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetProcessInformation")))
                    : nullptr;
  if (set == nullptr) return;
  PROCESS_POWER_THROTTLING_STATE state{};
  state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
  state.ControlMask = PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION;
  state.StateMask = 0;  // controlled, and off: the resolution asked for is kept
  set(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof state);
}
}  // namespace

// The default resolution of 15.6 ms would stretch an 8 ms timer to about 16 ms. One
// millisecond is requested only while some queue has motion pending.
void FineTimerAcquire() {
  std::lock_guard lock(fineMu);
  static const bool opted = (KeepTimerResolution(), true);
  (void)opted;
  if (fineHolds++ == 0) timeBeginPeriod(1);
}

void FineTimerRelease() {
  std::lock_guard lock(fineMu);
  if (fineHolds > 0 && --fineHolds == 0) timeEndPeriod(1);
}

// Winsock sockets are inheritable from birth; ShellExecute starts its programs with
// inheritance on.
void GiveMemoryBack() { HeapCompact(GetProcessHeap(), 0); }

void KeepFromChildren(std::uintptr_t socket) {
  SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
}

// IOCP completes only the reads asked for: the socket stays where it is and is read through
// asio, in non-blocking mode.
std::intptr_t Unwatch(asio::ip::tcp::socket& socket) {
  std::error_code ec;
  if (!socket.non_blocking()) socket.non_blocking(true, ec);
  return -1;
}

void Rewatch(asio::ip::tcp::socket&, std::intptr_t) {}

void CloseUnwatched(std::intptr_t) {}

std::size_t ReadNow(asio::ip::tcp::socket& socket, std::intptr_t, char* to, std::size_t room, std::error_code& ec) {
  ec.clear();
  if (!socket.non_blocking()) {
    ec = asio::error::would_block;  // never a read that waits on the I/O thread
    return 0;
  }
  std::size_t n = socket.read_some(asio::buffer(to, room), ec);
  if (ec == asio::error::try_again) ec = asio::error::would_block;
  return n;
}

}  // namespace orvane::server::platform
