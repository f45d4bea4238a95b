#pragma once
// The Windows login start: one string value under the current user's Run key names the
// executable that Windows starts at each logon.
#include <string_view>

#include "startup/startup.h"

namespace orvane::startup {

// The value name written, and the legacy name that is only ever removed.
inline constexpr std::string_view kValueName = "Orvane";
inline constexpr std::string_view kLegacyValueName = "OrvaneServer";
// Under HKEY_CURRENT_USER.
inline constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class RunKeyManager final : public Manager {
 public:
  // Removes the current value and the legacy one.
  Error Disable() override;
  // Writes `executablePath`, quoted by QuoteWindowsPath, and removes the legacy value.
  Error Enable(const std::string& executablePath) override;
  // Whether the value exists.
  Result<bool> Status() override;
};

}  // namespace orvane::startup
