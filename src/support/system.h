#pragma once
// Operating-system basics shared by several subsystems.
#include <optional>
#include <string>
#include <string_view>

namespace orvane::sys {

// The computer's physical DNS host name (Windows: GetComputerNameExW with
// ComputerNamePhysicalDnsHostname; POSIX: gethostname). Empty optional on failure or when
// the name is empty.
std::optional<std::string> HostName();

// Full path of the running executable, UTF-8; empty when it cannot be found.
std::string ExecutablePath();

// Environment access in UTF-8. GetEnv returns nothing for an unset variable.
std::optional<std::string> GetEnv(std::string_view name);
bool SetEnv(std::string_view name, std::string_view value);
bool UnsetEnv(std::string_view name);

// The platform's path separator, and whether a character separates path elements (either
// slash on Windows).
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
constexpr bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }
#else
inline constexpr char kPathSeparator = '/';
constexpr bool IsPathSeparator(char c) { return c == '/'; }
#endif

// Folder part of a path ("a/b/c.txt" -> "a/b"), with either separator on Windows.
std::string DirName(std::string_view path);
// Joins with the platform separator, without doubling separators.
std::string JoinPath(std::string_view a, std::string_view b);

}  // namespace orvane::sys
