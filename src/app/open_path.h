#pragma once
#include <string>

namespace orvane::app {
// Opens a folder in the file browser, without waiting and without looking at the result.
void OpenPath(const std::string& path);
}  // namespace orvane::app
