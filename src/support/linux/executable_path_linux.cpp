/*
 * Finds the running program through the /proc/self/exe link; readlink writes no ending zero, so
 * its returned length bounds the text.
 */
#include <limits.h>
#include <unistd.h>

#include <string>

#include "support/system.h"

namespace orvane::sys {

std::string ExecutablePath() {
  char buf[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace orvane::sys
