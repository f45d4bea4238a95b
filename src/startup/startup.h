#pragma once
// Start at login: the platform's manager registers the program with the desktop session so
// that it starts at each login. The setting itself lives in the settings file; a manager
// only writes and removes the registration and keeps no state.
#include <string>

#include "support/result.h"

namespace orvane::startup {

class Manager {
 public:
  virtual ~Manager() = default;
  // Removes the registration (and any the program made under an older name). One that is
  // not there counts as removed.
  virtual Error Disable() = 0;
  // Registers `executablePath` to start at login, replacing what was there.
  virtual Error Enable(const std::string& executablePath) = 0;
  // Whether the registration exists.
  virtual Result<bool> Status() = 0;
  // Whether the system keeps the registration from starting: the user turned it off in the
  // system's own list of startup apps. Enable turns it on there again.
  virtual bool SwitchedOff() { return false; }
};

}  // namespace orvane::startup
