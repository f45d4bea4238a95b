#pragma once
// One copy per login session: an exclusive flock on a file in $XDG_RUNTIME_DIR (or, without
// one, in a private folder of the user's own under /tmp). The system releases it when the
// process ends.
#include <chrono>
#include <string>

namespace orvane::app {

// "$XDG_RUNTIME_DIR/orvane.lock" when that variable names an absolute folder, else
// "<sharedFolder>/orvane-<uid>/orvane.lock".
std::string SingleInstanceLockPath(const std::string& sharedFolder = "/tmp");

// Takes the lock at SingleInstanceLockPath(sharedFolder). Without a runtime folder, the
// private folder is made (0700) unless it exists; one that exists counts only if it is a
// folder, not a link, owned by this user and writable by nobody else. True when this process
// now holds the lock.
// The holder writes its process id into the file.
bool AcquireSingleInstanceUnder(const std::string& sharedFolder);

// --quit: asks the copy holding the lock to quit as SIGTERM would and waits at most `limit`
// for it to end.
enum class QuitRequest { Quit, NotRunning, Failed };
QuitRequest AskRunningCopyToQuit(const std::string& sharedFolder = "/tmp",
                                 std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace orvane::app
