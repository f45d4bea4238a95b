#include "app/linux/single_instance_linux.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
  return true;  // kept open for the life of the process; the system drops the lock at exit
}

bool AcquireSingleInstance() { return orvaneAcquireSingleInstance() == 1; }

}  // namespace orvane::app

extern "C" int orvaneAcquireSingleInstance(void) { return orvane::app::AcquireSingleInstanceUnder("/tmp") ? 1 : 0; }
