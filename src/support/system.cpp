#include "support/system.h"

namespace orvane::sys {

namespace {
#ifdef _WIN32
constexpr char kSep = '\\';
bool isSep(char c) { return c == '\\' || c == '/'; }
#else
constexpr char kSep = '/';
bool isSep(char c) { return c == '/'; }
#endif
}  // namespace

std::string DirName(std::string_view path) {
  size_t end = path.size();
  while (end > 0 && !isSep(path[end - 1])) --end;  // drop the last element
  if (end == 0) return ".";
  size_t dirEnd = end;
  while (dirEnd > 1 && isSep(path[dirEnd - 1])) --dirEnd;  // drop trailing separators
#ifdef _WIN32
  if (dirEnd == 2 && path[1] == ':') return std::string(path.substr(0, 3));  // "C:\"
#endif
  return std::string(path.substr(0, dirEnd));
}

std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  std::string out(a);
  while (!out.empty() && isSep(out.back()) && out.size() > 1) out.pop_back();
  while (!b.empty() && isSep(b.front())) b.remove_prefix(1);
  if (!isSep(out.back())) out.push_back(kSep);
  out.append(b);
  return out;
}

}  // namespace orvane::sys
