#pragma once
// Finding the tray icon file.
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace orvane::app {

// The places app_icon.ico is looked for, in order: beside the executable, in its
// resources folder, then two paths relative to the working folder.
std::vector<std::string> IconCandidates(std::string_view executablePath);
// The content of the first candidate that can be read; "checked %d icon paths" if none.
Result<std::string> LoadTrayIconFrom(const std::vector<std::string>& candidates);
// Both of the above for the running executable.
Result<std::string> LoadTrayIcon();

}  // namespace orvane::app
