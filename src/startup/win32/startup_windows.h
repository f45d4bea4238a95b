#pragma once
// The Windows login start: the value "Orvane" under HKEY_CURRENT_USER's Run key.
#include "startup/startup.h"

namespace orvane::startup {

class windowsManager final : public Manager {
 public:
  Error Disable() override;
  Error Enable(const std::string& executablePath) override;
  Result<bool> Status() override;
};

// The one instance the process uses.
windowsManager& WindowsManager();

}  // namespace orvane::startup
