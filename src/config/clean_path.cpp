/*
 * Rewrites a path as text in one left-to-right pass: the root is copied first, then the elements
 * are appended with single separators between them. The disk is never consulted, and ".." elements
 * are kept as they stand.
 */
#include <string>
#include <string_view>

#include "config/files.h"
#include "support/system.h"

namespace orvane::config {

std::string CleanPath(std::string_view path) {
  std::string out;
  size_t i = 0;
  // Keep the root as it is: "/" here, "C:\" or a "\\server" prefix on Windows.
#ifdef _WIN32
  if (path.size() >= 2 && path[1] == ':') {
    out.append(path.substr(0, 2));
    i = 2;
  } else if (path.size() >= 2 && sys::IsPathSeparator(path[0]) && sys::IsPathSeparator(path[1])) {
    out += "\\\\";
    i = 2;
  }
#endif
  if (i < path.size() && sys::IsPathSeparator(path[i])) {
    out.push_back(sys::kPathSeparator);
    while (i < path.size() && sys::IsPathSeparator(path[i])) ++i;
  }
  const size_t rootEnd = out.size();
  while (i < path.size()) {
    size_t end = i;
    while (end < path.size() && !sys::IsPathSeparator(path[end])) ++end;
    const std::string_view element = path.substr(i, end - i);
    if (element != ".") {
      // No separator is added straight after the root: "/a//./b/" grows as "/", "/a", "/a/b", and
      // on Windows "C:foo" stays relative to its drive.
      if (out.size() > rootEnd && !sys::IsPathSeparator(out.back())) out.push_back(sys::kPathSeparator);
      out.append(element);
    }
    i = end;
    while (i < path.size() && sys::IsPathSeparator(path[i])) ++i;
  }
  // Reached for "" and "./", for example, where no root or element was kept.
  if (out.empty()) return ".";
  return out;
}

}  // namespace orvane::config
