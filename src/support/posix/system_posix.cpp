/*
 * Answers host name and environment requests through the C library. Names and values are copied
 * into std::string first because a string_view need not end in a zero.
 */
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "support/system.h"

namespace orvane::sys {

std::optional<std::string> HostName() {
  char buf[HOST_NAME_MAX + 1] = {};
  // One byte less than the zeroed buffer, so a cut-off name still ends in a zero.
  if (gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return std::nullopt;
  return std::string(buf);
}

std::optional<std::string> GetEnv(std::string_view name) {
  const char* v = ::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

bool SetEnv(std::string_view name, std::string_view value) {
  return ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) == 0;
}

bool UnsetEnv(std::string_view name) { return ::unsetenv(std::string(name).c_str()) == 0; }

}  // namespace orvane::sys
