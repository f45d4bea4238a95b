#include "app/linux/single_instance_linux.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/single_instance.h"
#include "support/system.h"

namespace orvane::app {

std::string SingleInstanceLockPath() {
  std::string dir = sys::GetEnv("XDG_RUNTIME_DIR").value_or("");
  struct stat st {};
  if (!dir.empty() && dir[0] == '/' && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return sys::JoinPath(dir, "orvane.lock");
  }
  return "/tmp/orvane-" + std::to_string(getuid()) + ".lock";
}

bool AcquireSingleInstance() { return orvaneAcquireSingleInstance() == 1; }

}  // namespace orvane::app

extern "C" int orvaneAcquireSingleInstance(void) {
  std::string path = orvane::app::SingleInstanceLockPath();
  // No link is followed, and in a shared folder only a file of our own counts.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return 0;
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_uid != getuid() || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return 0;
  }
  return 1;  // kept open for the life of the process; the system drops the lock at exit
}
