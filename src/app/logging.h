#pragma once
// Points the process-wide logger at standard output and at server.log beside the settings.
#include <cstdint>
#include <string>

#include "app/services.h"

namespace orvane::app {

// A log file past this size is set aside as <name>.1 (replacing an older one), at start and
// while the program runs.
constexpr uint64_t kLogRotateBytes = uint64_t{10} << 20;

// Never fails outward: without a settings folder or a log file the logger stays as it was.
void SetupLogging(SettingsStore& store, uint64_t rotateBytes = kLogRotateBytes);

// Sets the file aside when it is larger than limit; nothing when it is not or is missing.
void RotateLogFile(const std::string& path, uint64_t limit);

// Opens `path` for appending, creating it with permission bits 0644; -1 on failure. The
// descriptor is never closed.
int OpenLogFile(const std::string& path);

}  // namespace orvane::app
