/*
 * Lists the monitors of an X display, keeps a point on them and watches for changes to their
 * layout. ReadMonitors asks RandR first, through its monitor list from version 1.5 or its CRTCs
 * from 1.2, turns to Xinerama when that yields nothing, and then sees to it that a non-empty list
 * has a primary monitor. The functions that talk to the extensions run under ExtensionMutex, while
 * ConfineToMonitors works on a list its caller already has and needs no display.
 * SelectMonitorChanges comes before IsMonitorChange, which needs the event base it returns.
 */
#include "support/x11/monitors_x11.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace orvane::x11 {

// Recursive, so that a thread already holding it can call the functions below, which lock it
// again. As a function-local static it is built on first use, whatever the order in which other
// statics are initialised.
std::recursive_mutex& ExtensionMutex() {
  static std::recursive_mutex mu;
  return mu;
}

namespace {

struct Edid {
  std::string digest;  // hex of a 64-bit FNV-1a hash, empty without an EDID
  std::string name;    // the monitor name descriptor, if any
};

Edid ReadEdid(Display* dpy, RROutput output) {
  Edid out;
  // True only looks the atom up: None means the server does not know the property, so there is
  // nothing to read.
  const Atom edidAtom = XInternAtom(dpy, RR_PROPERTY_RANDR_EDID, True);
  if (edidAtom == None) return out;
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length is in 32-bit units, so 256 reads at most the first 1024 bytes.
  if (XRRGetOutputProperty(dpy, output, edidAtom, 0, 256, False, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) != Success) {
    return out;
  }
  // With format 8 the count is in bytes. The base EDID block has 128, so this check keeps the
  // descriptor offsets below within the data.
  if (data != nullptr && format == 8 && count >= 128) {
    uint64_t hash = 1469598103934665603ull;
    for (unsigned long i = 0; i < count; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    out.digest = hex;
    // Four 18-byte descriptors from byte 54; 0xFC names the monitor, ended by a newline.
    for (int d = 54; d + 18 <= 126; d += 18) {
      if (data[d] != 0 || data[d + 1] != 0 || data[d + 3] != 0xFC) continue;
      // The text is at most 13 bytes, d + 5 to d + 17; a shorter name ends at its newline.
      for (int i = d + 5; i < d + 18 && data[i] != '\n'; ++i) {
        if (data[i] >= 0x20 && data[i] < 0x7F) out.name.push_back(static_cast<char>(data[i]));
      }
      while (!out.name.empty() && out.name.back() == ' ') out.name.pop_back();
    }
  }
  if (data != nullptr) XFree(data);
  return out;
}

// Names the monitor after `output`: its name, with the EDID's digest in the id.
void NameAfterOutput(Display* dpy, XRRScreenResources* res, RROutput output, ScreenMonitor& m) {
  XRROutputInfo* info = XRRGetOutputInfo(dpy, res, output);
  if (info == nullptr) return;
  const std::string outputName(info->name, info->nameLen);
  XRRFreeOutputInfo(info);
  const Edid edid = ReadEdid(dpy, output);
  m.id = edid.digest.empty() ? outputName : outputName + ":" + edid.digest;
  m.name = edid.name.empty() ? outputName : edid.name;
}

std::vector<ScreenMonitor> FromRandr(Display* dpy, Window root, int major, int minor) {
  std::vector<ScreenMonitor> out;
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, root);
  if (res == nullptr) return out;
  if (major > 1 || minor >= 5) {
    int n = 0;
    if (XRRMonitorInfo* list = XRRGetMonitors(dpy, root, True, &n)) {
      for (int i = 0; i < n; ++i) {
        ScreenMonitor m;
        m.x = list[i].x;
        m.y = list[i].y;
        m.width = list[i].width;
        m.height = list[i].height;
        m.primary = list[i].primary;
        if (char* name = XGetAtomName(dpy, list[i].name)) {
          m.id = m.name = name;
          XFree(name);
        }
        // The first output names a monitor made of several. One without outputs, or whose output
        // cannot be read, keeps the name of its atom.
        if (list[i].noutput > 0) NameAfterOutput(dpy, res, list[i].outputs[0], m);
        if (m.width > 0 && m.height > 0) out.push_back(m);
      }
      XRRFreeMonitors(list);
    }
  } else {
    const RROutput primary = XRRGetOutputPrimary(dpy, root);
    for (int i = 0; i < res->ncrtc; ++i) {
      XRRCrtcInfo* crtc = XRRGetCrtcInfo(dpy, res, res->crtcs[i]);
      if (crtc == nullptr) continue;
      // A CRTC without a mode shows nothing. Mirrored outputs share one CRTC and so become one
      // monitor, primary if any of them is the primary output.
      if (crtc->mode != None && crtc->noutput > 0 && crtc->width > 0 && crtc->height > 0) {
        ScreenMonitor m;
        m.x = crtc->x;
        m.y = crtc->y;
        m.width = static_cast<int32_t>(crtc->width);
        m.height = static_cast<int32_t>(crtc->height);
        for (int o = 0; o < crtc->noutput; ++o) m.primary = m.primary || crtc->outputs[o] == primary;
        NameAfterOutput(dpy, res, crtc->outputs[0], m);
        out.push_back(m);
      }
      XRRFreeCrtcInfo(crtc);
    }
  }
  XRRFreeScreenResources(res);
  return out;
}

std::vector<ScreenMonitor> FromXinerama(Display* dpy) {
  std::vector<ScreenMonitor> out;
  int ev, err, n = 0;
  if (!XineramaQueryExtension(dpy, &ev, &err) || !XineramaIsActive(dpy)) return out;
  XineramaScreenInfo* list = XineramaQueryScreens(dpy, &n);
  for (int i = 0; i < n; ++i) {
    ScreenMonitor m;
    m.id = "xinerama-" + std::to_string(i);
    m.name = "Screen " + std::to_string(i + 1);
    m.x = list[i].x_org;
    m.y = list[i].y_org;
    m.width = list[i].width;
    m.height = list[i].height;
    if (m.width > 0 && m.height > 0) out.push_back(m);
  }
  if (list != nullptr) XFree(list);
  return out;
}

}  // namespace

std::vector<ScreenMonitor> ReadMonitors(Display* dpy) {
  std::lock_guard lock(ExtensionMutex());
  const Window root = DefaultRootWindow(dpy);
  int ev, err, major = 0, minor = 0;
  std::vector<ScreenMonitor> out;
  // Outputs and CRTCs came with RandR 1.2; an older server goes straight to Xinerama.
  if (XRRQueryExtension(dpy, &ev, &err) && XRRQueryVersion(dpy, &major, &minor) && (major > 1 || minor >= 2)) {
    out = FromRandr(dpy, root, major, minor);
  }
  if (out.empty()) out = FromXinerama(dpy);
  bool anyPrimary = false;
  for (const ScreenMonitor& m : out) anyPrimary = anyPrimary || m.primary;
  if (!anyPrimary && !out.empty()) {
    ScreenMonitor* atOrigin = &out.front();
    for (ScreenMonitor& m : out) {
      // True for the monitor whose area holds the point (0, 0): 1920x1080 at 0,0 does, its
      // neighbour at 1920,0 does not.
      if (m.x <= 0 && m.y <= 0 && m.x + m.width > 0 && m.y + m.height > 0) {
        atOrigin = &m;
        break;
      }
    }
    atOrigin->primary = true;
  }
  return out;
}

Point ConfineToMonitors(Point p, const std::vector<ScreenMonitor>& monitors) {
  std::optional<Point> best;
  int64_t bestDistance = 0;
  for (const ScreenMonitor& m : monitors) {
    if (m.width <= 0 || m.height <= 0) continue;
    // The last pixel is at x + width - 1, and clamp needs its low bound not above its high one,
    // hence the skip of empty monitors. With 1920x1080 at 0,0 and 1280x1024 at 1920,0, the point
    // (2000, 1060) gives (1919, 1060) at distance 81 and (2000, 1023) at distance 37, so the
    // second wins.
    const Point q{std::clamp(p.x, m.x, m.x + m.width - 1), std::clamp(p.y, m.y, m.y + m.height - 1)};
    const int64_t distance = std::abs(int64_t{q.x} - p.x) + std::abs(int64_t{q.y} - p.y);
    if (distance == 0) return p;
    if (!best || distance < bestDistance) {
      best = q;
      bestDistance = distance;
    }
  }
  return best.value_or(p);
}

int SelectMonitorChanges(Display* dpy, Window window) {
  std::lock_guard lock(ExtensionMutex());
  int ev, err;
  if (!XRRQueryExtension(dpy, &ev, &err)) return -1;
  XRRSelectInput(dpy, window, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  return ev;
}

bool IsMonitorChange(int randrBase, XEvent& ev) {
  // CRTC and output changes both arrive as RRNotify, so two event types cover the three selected
  // masks. The test for a negative base comes first, as -1 plus an offset is no RandR event type.
  if (randrBase < 0 || (ev.type != randrBase + RRScreenChangeNotify && ev.type != randrBase + RRNotify)) return false;
  std::lock_guard lock(ExtensionMutex());
  XRRUpdateConfiguration(&ev);
  return true;
}

}  // namespace orvane::x11
