#pragma once
// The monitors of an X display as RandR (outputs and CRTCs) or, without it, Xinerama report
// them, in root-window coordinates.
#include <X11/Xlib.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::x11 {

struct ScreenMonitor {
  // The RandR output's name and a digest of its EDID ("DP-1:3f0c..."), which survive an
  // unplug and a new layout; a virtual monitor's name; "xinerama-N" without RandR.
  std::string id;
  std::string name;  // the EDID's monitor name, else the output's name
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool primary = false;  // RandR's primary; without one, the monitor at the origin (else the first)
  bool operator==(const ScreenMonitor&) const = default;
};

// Xlib's extension libraries keep their records of displays and extensions in variables of
// the process, made on first use without a lock: threads that open a display, query
// extensions or close a display hold this lock meanwhile (the functions below take it too).
std::recursive_mutex& ExtensionMutex();

// Any thread.

// Asks the server now. Empty when it reports no monitors (then the root window is the screen).
std::vector<ScreenMonitor> ReadMonitors(Display* dpy);

struct Point {
  int32_t x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// Where the X server puts a pointer sent to `p`: there if a monitor holds it, else on the
// nearest edge of the nearest monitor (by the sum of the horizontal and vertical distances,
// the first of equals), as the server keeps the pointer off the gaps between monitors. `p`
// itself without monitors.
Point ConfineToMonitors(Point p, const std::vector<ScreenMonitor>& monitors);

// The RandR event base for the screen-change events, or -1 without RandR; selects
// RRScreenChangeNotify, RRCrtcChangeNotify and RROutputChangeNotify on `window` when it has it.
int SelectMonitorChanges(Display* dpy, Window window);

// True if `ev` is one of those events (`randrBase` as SelectMonitorChanges returned); Xlib's
// idea of the screen's size is then brought up to date.
bool IsMonitorChange(int randrBase, XEvent& ev);

}  // namespace orvane::x11
