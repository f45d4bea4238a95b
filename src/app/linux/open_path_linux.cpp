// Folders open through xdg-open, started directly (no shell sees the path) and reaped by a
// thread of its own.
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "app/open_path.h"
#include "support/log.h"

extern char** environ;

namespace orvane::app {

void OpenPath(const std::string& path) {
  std::string program = "xdg-open";
  std::string arg = path;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  if (int err = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ); err != 0) {
    log::Printf("cannot open %s: xdg-open could not be started", path.c_str());
    return;
  }
  std::thread([pid] {
    int status;
    waitpid(pid, &status, 0);
  }).detach();
}

}  // namespace orvane::app
