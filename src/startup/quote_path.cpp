/*
 * Builds the quoted path in one reserved buffer; a lone quote fails the size test and becomes
 * three.
 */
#include "startup/quote_path.h"

namespace orvane::startup {

std::string QuoteWindowsPath(std::string_view path) {
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') return std::string(path);
  std::string out;
  out.reserve(path.size() + 2);
  out.push_back('"');
  out.append(path);
  out.push_back('"');
  return out;
}

}  // namespace orvane::startup
