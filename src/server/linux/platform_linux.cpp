#include "server/platform.h"

#include <fcntl.h>

namespace orvane::server::platform {

const std::string_view kHostOS = "linux";
const bool kReuseAddress = true;

// Timers are precise to well under a millisecond already.
void FineTimerAcquire() {}
void FineTimerRelease() {}

void KeepFromChildren(std::uintptr_t socket) {
  const int fd = static_cast<int>(socket);
  const int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace orvane::server::platform
