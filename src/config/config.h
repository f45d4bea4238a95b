#pragma once
// The settings file: three user settings in settings.json, in the folder "orvane" inside the
// user's configuration folder. No state is kept between calls; every call finds the path
// again and Load reads the file afresh.
#include <cstdint>
#include <string>

#include "support/result.h"

namespace orvane::config {

struct Settings {
  bool StartOnBoot = false;
  bool AutoRun = true;
  int64_t Port = 8765;
};

// Full path of settings.json. Creates the settings folder (and any missing folder above it)
// so callers that only want the folder may rely on it existing.
orvane::Result<std::string> ConfigPath();

// The stored settings, defaults filled in for missing keys. A missing file is created with
// the defaults. A damaged file is left as it is and its fault returned.
orvane::Result<Settings> Load();

// Writes the settings file. The new content goes to a temporary file in the same folder
// that then replaces the settings file, so a crash mid-write leaves the old or the new file,
// never a torn one.
orvane::Error Save(const Settings& settings);

}  // namespace orvane::config
