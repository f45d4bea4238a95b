#pragma once
// laser-screen.json, beside settings.json: the monitor the person picked for the laser dot,
// by its id; none (or no file) means Automatic. Saved the way settings.json is.
#include <string>
#include <string_view>

#include "support/result.h"

namespace orvane::config {

// {"screen": "ID"}; an empty id is Automatic.
std::string EncodeLaserScreen(const std::string& id);
// A missing key or null is Automatic.
orvane::Result<std::string> DecodeLaserScreen(std::string_view text);

// Full path of laser-screen.json; creates its folder.
orvane::Result<std::string> LaserScreenPath();
// The stored id: "" when the file is missing; an error for a file that cannot be read or
// decoded (the caller then uses Automatic).
orvane::Result<std::string> LoadLaserScreen();
orvane::Error SaveLaserScreen(const std::string& id);

}  // namespace orvane::config
