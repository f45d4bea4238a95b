#include "server/platform.h"

namespace orvane::server::platform {

const std::string_view kHostOS = "linux";
const bool kReuseAddress = true;

// Timers are precise to well under a millisecond already.
void FineTimerAcquire() {}
void FineTimerRelease() {}

}  // namespace orvane::server::platform
