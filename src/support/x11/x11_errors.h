#pragma once
// Xlib's default error handler ends the process on any protocol error. This one logs the
// error and carries on; installing it more than once is harmless. A lost connection to the
// X server is reported through sys::ReportSessionGone, and the thread that met it never
// returns into Xlib.
namespace orvane::x11 {
void InstallErrorLogger();
}  // namespace orvane::x11
