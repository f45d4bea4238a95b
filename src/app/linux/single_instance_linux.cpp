#include "app/linux/single_instance_linux.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "app/single_instance.h"
#include "support/system.h"

namespace orvane::app {

namespace {

std::string RuntimeFolder() {
  std::string dir = sys::GetEnv("XDG_RUNTIME_DIR").value_or("");
  struct stat st {};
  if (!dir.empty() && dir[0] == '/' && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return dir;
  return {};
}

// A folder in a place every user may write to, usable only if it is this user's alone.
bool MakePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 022) == 0;
}

}  // namespace

std::string SingleInstanceLockPath(const std::string& sharedFolder) {
  if (std::string dir = RuntimeFolder(); !dir.empty()) return sys::JoinPath(dir, "orvane.lock");
  return sys::JoinPath(sys::JoinPath(sharedFolder, "orvane-" + std::to_string(getuid())), "orvane.lock");
}

bool AcquireSingleInstanceUnder(const std::string& sharedFolder) {
  std::string path = SingleInstanceLockPath(sharedFolder);
  if (RuntimeFolder().empty() && !MakePrivateFolder(sys::DirName(path))) return false;
  // No link is followed, and only a file of our own counts.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_uid != getuid() || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  // The holder's process id, for --quit.
  const std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) == 0) (void)!pwrite(fd, pid.data(), pid.size(), 0);
  return true;  // kept open for the life of the process; the system drops the lock at exit
}

QuitRequest AskRunningCopyToQuit(const std::string& sharedFolder, std::chrono::milliseconds limit) {
  const std::string path = SingleInstanceLockPath(sharedFolder);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return QuitRequest::NotRunning;
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_uid != getuid() || flock(fd, LOCK_SH | LOCK_NB) == 0) {
    close(fd);
    return QuitRequest::NotRunning;  // nobody holds it
  }
  char text[32] = {};
  const ssize_t n = pread(fd, text, sizeof text - 1, 0);
  const long pid = n > 0 ? std::strtol(text, nullptr, 10) : 0;
  if (pid <= 1 || kill(static_cast<pid_t>(pid), SIGTERM) != 0) {
    close(fd);
    return QuitRequest::Failed;
  }
  // Ended when the lock is free.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool ended = false;
  while (!(ended = flock(fd, LOCK_SH | LOCK_NB) == 0) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  close(fd);
  return ended ? QuitRequest::Quit : QuitRequest::Failed;
}

bool AcquireSingleInstance() { return orvaneAcquireSingleInstance() == 1; }

}  // namespace orvane::app

extern "C" int orvaneAcquireSingleInstance(void) { return orvane::app::AcquireSingleInstanceUnder("/tmp") ? 1 : 0; }
