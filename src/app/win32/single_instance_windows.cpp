#include <windows.h>

#include "app/single_instance.h"

extern "C" int orvaneAcquireSingleInstance(void) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, L"Local\\Kaltrop.Orvane.Server");
  if (!mutex) return 0;
  // The mutex existed: another copy holds it. The process is about to end, so the handle
  // is left to the system.
  if (GetLastError() == ERROR_ALREADY_EXISTS) return 0;
  return 1;  // kept open for the life of the process
}

namespace orvane::app {
bool AcquireSingleInstance() { return orvaneAcquireSingleInstance() == 1; }
}  // namespace orvane::app
