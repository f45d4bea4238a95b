#pragma once
// Xlib's default error handler ends the process on any protocol error. This one logs the
// error and carries on; installing it more than once is harmless.
namespace orvane::x11 {
void InstallErrorLogger();
}  // namespace orvane::x11
