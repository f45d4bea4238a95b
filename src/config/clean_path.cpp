#include <string>
#include <string_view>

#include "config/files.h"

namespace orvane::config {

namespace {
#ifdef _WIN32
constexpr char kSep = '\\';
bool isSep(char c) { return c == '\\' || c == '/'; }
#else
constexpr char kSep = '/';
bool isSep(char c) { return c == '/'; }
#endif
}  // namespace

std::string cleanPath(std::string_view path) {
  std::string out;
  size_t i = 0;
  // Keep the root as it is: "/" here, "C:\" or a "\\server" prefix on Windows.
#ifdef _WIN32
  if (path.size() >= 2 && path[1] == ':') {
    out.append(path.substr(0, 2));
    i = 2;
  } else if (path.size() >= 2 && isSep(path[0]) && isSep(path[1])) {
    out += "\\\\";
    i = 2;
  }
#endif
  if (i < path.size() && isSep(path[i])) {
    out.push_back(kSep);
    while (i < path.size() && isSep(path[i])) ++i;
  }
  const size_t rootEnd = out.size();
  while (i < path.size()) {
    size_t end = i;
    while (end < path.size() && !isSep(path[end])) ++end;
    const std::string_view element = path.substr(i, end - i);
    if (element != ".") {
      if (out.size() > rootEnd && !isSep(out.back())) out.push_back(kSep);
      out.append(element);
    }
    i = end;
    while (i < path.size() && isSep(path[i])) ++i;
  }
  if (out.empty()) return ".";
  return out;
}

}  // namespace orvane::config
