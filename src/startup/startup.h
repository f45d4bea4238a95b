#pragma once
// Start at login: one string value under the current user's Run key names the executable
// that Windows starts at each logon. The setting itself lives in the settings file; this
// module only writes and removes the registration and keeps no state.
#include <string>
#include <string_view>

#include "support/result.h"

namespace orvane::startup {

class Manager {
 public:
  virtual ~Manager() = default;
  // Removes the registration (the current value and the legacy one). A value that is not
  // there counts as removed.
  virtual Error Disable() = 0;
  // Registers `executablePath` (quoted by quoteWindowsPath) to start at login, removing
  // the legacy value.
  virtual Error Enable(const std::string& executablePath) = 0;
  // Whether the registration value exists.
  virtual Result<bool> Status() = 0;
};

// The value name written, and the legacy name that is only ever removed.
inline constexpr std::string_view kValueName = "Orvane";
inline constexpr std::string_view kLegacyValueName = "OrvaneServer";
// Under HKEY_CURRENT_USER.
inline constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Encloses the path in double quotes unless it already starts and ends with one (and is
// at least two bytes long). Nothing inside is escaped: "" for an empty path.
std::string quoteWindowsPath(std::string_view path);

}  // namespace orvane::startup
