#pragma once
// Windows command lines: each argument quoted so that the standard argument parsing of the
// started program gives it back unchanged.
#include <string>
#include <string_view>
#include <vector>

namespace orvane::input::win32 {

std::string QuoteWindowsArgument(std::string_view arg);
// The program and its arguments, each quoted, separated by one blank.
std::string WindowsCommandLine(std::string_view program, const std::vector<std::string>& args);

}  // namespace orvane::input::win32
