#pragma once
// The Windows login start: one string value under the current user's Run key names the
// executable that Windows starts at each logon, unless the user turned it off in Task
// Manager or Settings > Apps > Startup, which Windows records under StartupApproved.
#include <string_view>

#include "startup/startup.h"

namespace orvane::startup {

// The value name written, and the legacy name that is only ever removed.
inline constexpr std::string_view kValueName = "Orvane";
inline constexpr std::string_view kLegacyValueName = "OrvaneServer";
// Under HKEY_CURRENT_USER.
inline constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Under HKEY_CURRENT_USER: a binary value of the same name whose first byte is odd while the
// entry is turned off (then 8 bytes of when); absent or even is on.
inline constexpr std::string_view kStartupApprovedKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

class RunKeyManager final : public Manager {
 public:
  // Removes the current value and the legacy one.
  Error Disable() override;
  // Writes `executablePath`, quoted by QuoteWindowsPath, removes the legacy value, and turns
  // the entry on in StartupApproved if it was turned off there.
  Error Enable(const std::string& executablePath) override;
  // Whether the value exists.
  Result<bool> Status() override;
  // Whether StartupApproved marks the entry turned off.
  bool SwitchedOff() override;
};

}  // namespace orvane::startup
