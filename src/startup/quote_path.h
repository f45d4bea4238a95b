#pragma once
// The quoting of a program path in a Windows command line, kept portable so that every build
// tests it.
#include <string>
#include <string_view>

namespace orvane::startup {

// Encloses the path in double quotes unless it already starts and ends with one (and is
// at least two bytes long). Nothing inside is escaped: "" for an empty path.
std::string QuoteWindowsPath(std::string_view path);

}  // namespace orvane::startup
