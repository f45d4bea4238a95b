#pragma once
// One copy per login session: the platform's lock, held until the process ends.

extern "C" {
// 1 if this process now holds the lock, 0 if another copy does or it cannot be had. The
// handle stays open for the life of the process.
int orvaneAcquireSingleInstance(void);
}

namespace orvane::app {
bool AcquireSingleInstance();
}  // namespace orvane::app
