/*
 * Splits and joins paths as plain text, without touching the file system.
 */
#include "support/system.h"

namespace orvane::sys {

std::string DirName(std::string_view path) {
  size_t end = path.size();
  while (end > 0 && !IsPathSeparator(path[end - 1])) --end;  // drop the last element
  // A bare name gives "."; further down, "/a" gives "/" and "a/b//c" gives "a/b".
  if (end == 0) return ".";
  size_t dirEnd = end;
  while (dirEnd > 1 && IsPathSeparator(path[dirEnd - 1])) --dirEnd;  // drop trailing separators
#ifdef _WIN32
  if (dirEnd == 2 && path[1] == ':') return std::string(path.substr(0, 3));  // "C:\"
#endif
  return std::string(path.substr(0, dirEnd));
}

std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  std::string out(a);
  while (!out.empty() && IsPathSeparator(out.back()) && out.size() > 1) out.pop_back();
  while (!b.empty() && IsPathSeparator(b.front())) b.remove_prefix(1);
  // A root keeps its separator above, so "/" and "/b" give "/b", not "//b".
  if (!IsPathSeparator(out.back())) out.push_back(kPathSeparator);
  out.append(b);
  return out;
}

}  // namespace orvane::sys
