#pragma once
// One copy per login session: an exclusive flock on a file in $XDG_RUNTIME_DIR (or, without
// one, in /tmp with the user id in its name). The system releases it when the process ends.
#include <string>

namespace orvane::app {

// "$XDG_RUNTIME_DIR/orvane.lock" when that variable names an absolute folder, else
// "/tmp/orvane-<uid>.lock".
std::string SingleInstanceLockPath();

}  // namespace orvane::app
