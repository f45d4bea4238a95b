#pragma once
// Points the process-wide logger at standard output and at server.log beside the settings.
#include <string>

#include "app/services.h"

namespace orvane::app {

// Never fails outward: without a settings folder or a log file the logger stays as it was.
void SetupLogging(SettingsStore& store);

// Opens `path` for appending, creating it with permission bits 0644; -1 on failure. The
// descriptor is never closed.
int OpenLogFile(const std::string& path);

}  // namespace orvane::app
