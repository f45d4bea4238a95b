#pragma once
// Display brightness through the kernel's backlight interface: the files `brightness` and
// `max_brightness` of a device folder under /sys/class/backlight. No program is started.
#include <cstdint>
#include <string>

#include "support/result.h"

namespace orvane::input::sysfs {

inline constexpr const char* kBacklightRoot = "/sys/class/backlight";
// Logged before the reason whenever a change cannot be made.
inline constexpr const char* kBacklightFailure = "brightness change not possible";

// Changes the brightness of the preferred device under `root` (firmware before platform
// before raw, then by name) by `delta` percentage points of its range, held within the
// range. An error when there is no device or its files cannot be read or written.
Error ChangeBacklight(const std::string& root, int64_t delta);

}  // namespace orvane::input::sysfs
