// The X11 overlay window: a 14x14 override-redirect window shaped to a red disc, with an
// empty input region so every click goes to the window beneath, raised over every other
// window whenever it is placed, and when it is covered at most a few times a second. It has
// a connection of its own, used only on the overlay thread, and lives until the process ends.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <optional>
#include <utility>
#include <vector>

#include "laser/overlay_window.h"
#include "laser/placement.h"
#include "laser/x11/overlay_display.h"
#include "laser/x11/overlay_window_x11.h"
#include "laser/x11/raise_pacer.h"
#include "support/log.h"
#include "support/x11/monitors_x11.h"
#include "support/x11/x11_errors.h"

namespace orvane::laser {

namespace x11 {
namespace {
thread_local Display* threadDisplay = nullptr;
thread_local std::optional<RaisePacer::TimePoint> threadWakeAt;

}  // namespace
Display* OverlayDisplay() { return threadDisplay; }
std::optional<std::chrono::steady_clock::time_point> OverlayWakeAt() { return threadWakeAt; }
}  // namespace x11

namespace {

constexpr char laserClassName[] = "OrvaneLaserOverlay";
constexpr char laserWindowTitle[] = "Orvane Laser Overlay";

class X11OverlayWindow final : public OverlayWindow {
 public:
  ~X11OverlayWindow() override {
    if (dpy_ == nullptr) return;
    if (x11::threadDisplay == dpy_) x11::threadDisplay = nullptr;
    if (gc_) XFreeGC(dpy_, gc_);  // Xlib keeps a copy of each GC of its own
    std::lock_guard extensions(::orvane::x11::ExtensionMutex());
    XCloseDisplay(dpy_);
  }

  std::vector<Monitor> Monitors() override {
    if (!Connect()) return {};
    std::vector<Monitor> out;
    for (const ::orvane::x11::ScreenMonitor& m : ::orvane::x11::ReadMonitors(dpy_)) {
      out.push_back(Monitor{m.id, m.name, {m.x, m.y, m.width, m.height}, m.primary, false});
    }
    if (out.empty()) {  // no RandR, no Xinerama: the root window is the one screen
      const Rect root = RootRect();
      out.push_back(Monitor{"screen", "Screen", root, true, false});
    }
    MarkFullScreenWindows(out);
    return out;
  }

  bool Create(int32_t left, int32_t top, std::function<void()> displayChanged) override {
    if (win_ != 0) return true;
    if (!Connect()) return false;
    onDisplayChange_ = std::move(displayChanged);
    KnownChanged();

    int screen = DefaultScreen(dpy_);
    Colormap cmap = DefaultColormap(dpy_, screen);
    XColor red{};
    red.red = 0xFFFF;
    red.flags = DoRed | DoGreen | DoBlue;
    red_ = XAllocColor(dpy_, cmap, &red) ? red.pixel : WhitePixel(dpy_, screen);

    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = red_;
    a.event_mask = ExposureMask | VisibilityChangeMask;
    win_ = XCreateWindow(dpy_, root_, left, top, kDotSize, kDotSize, 0, CopyFromParent, InputOutput,
                         CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
    if (win_ == 0) return false;

    XClassHint hint{const_cast<char*>(laserClassName), const_cast<char*>(laserClassName)};
    XSetClassHint(dpy_, win_, &hint);
    XStoreName(dpy_, win_, laserWindowTitle);
    // Compositors keep notification windows above others and leave them undecorated.
    Atom type = XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE", False);
    Atom notification = XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE_NOTIFICATION", False);
    XChangeProperty(dpy_, win_, type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&notification), 1);

    // Only the disc is drawn, and nothing of it takes input.
    Pixmap mask = XCreatePixmap(dpy_, win_, kDotSize, kDotSize, 1);
    GC maskGc = XCreateGC(dpy_, mask, 0, nullptr);
    XSetForeground(dpy_, maskGc, 0);
    XFillRectangle(dpy_, mask, maskGc, 0, 0, kDotSize, kDotSize);
    XSetForeground(dpy_, maskGc, 1);
    XFillArc(dpy_, mask, maskGc, 0, 0, kDotSize, kDotSize, 0, 360 * 64);
    XShapeCombineMask(dpy_, win_, ShapeBounding, 0, 0, mask, ShapeSet);
    XFreeGC(dpy_, maskGc);
    XFreePixmap(dpy_, mask);
    XShapeCombineRectangles(dpy_, win_, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);

    gc_ = XCreateGC(dpy_, win_, 0, nullptr);
    XSetForeground(dpy_, gc_, red_);
    XFlush(dpy_);
    return true;
  }

  void Place(int32_t left, int32_t top, uint32_t flags) override {
    if (win_ == 0) return;
    XMoveWindow(dpy_, win_, left, top);
    if (flags & kPlaceShowWindow) {
      XMapRaised(dpy_, win_);
    } else {
      XRaiseWindow(dpy_, win_);
    }
    pacer_.Raised(std::chrono::steady_clock::now());
    x11::threadWakeAt.reset();
    XFlush(dpy_);
  }

  void Hide() override {
    if (win_ == 0) return;
    XUnmapWindow(dpy_, win_);
    pacer_.Drop();
    x11::threadWakeAt.reset();
    XFlush(dpy_);
  }

  void Repaint() override {
    if (win_ == 0) return;
    XFillArc(dpy_, win_, gc_, 0, 0, kDotSize, kDotSize, 0, 360 * 64);
    XFlush(dpy_);
  }

  void PumpMessages() override {
    if (dpy_ == nullptr) return;
    bool monitorsChanged = false;
    bool covered = false;
    while (XPending(dpy_) > 0) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (ev.type == Expose && ev.xexpose.count == 0) {
        Repaint();
      } else if (ev.type == VisibilityNotify && ev.xvisibility.state != VisibilityUnobscured) {
        covered = true;  // another window came over the dot
      } else if (ev.type == ConfigureNotify && ev.xconfigure.window == root_) {
        monitorsChanged = true;  // also with the size unchanged: virtual monitors changed
      } else if (::orvane::x11::IsMonitorChange(randrBase_, ev)) {
        monitorsChanged = true;
      }
    }
    // Raised now, or the thread wakes when the raise is due.
    const auto time = std::chrono::steady_clock::now();
    if ((covered && pacer_.Covered(time)) || pacer_.Due(time)) {
      XRaiseWindow(dpy_, win_);
      pacer_.Raised(time);
    }
    x11::threadWakeAt = pacer_.OwedAt();
    // Told only when something changed: RandR also reports changes that move no monitor.
    if (monitorsChanged && KnownChanged() && onDisplayChange_) onDisplayChange_();
    XFlush(dpy_);
  }

 private:
  // Opens the connection on first use; a failure is logged once and tried again later.
  bool Connect() {
    if (dpy_ != nullptr) return true;
    // The input side's thread may be setting up its own connection at the same time.
    std::lock_guard extensions(::orvane::x11::ExtensionMutex());
    dpy_ = XOpenDisplay(nullptr);
    if (dpy_ == nullptr) {
      if (!failureLogged_) log::Line("laser: cannot open the X display; the dot cannot be shown");
      failureLogged_ = true;
      return false;
    }
    ::orvane::x11::InstallErrorLogger();
    int ev, err;
    if (!XShapeQueryExtension(dpy_, &ev, &err)) {
      log::Line("laser: the X server has no SHAPE extension; the dot cannot be shown");
      XCloseDisplay(dpy_);
      dpy_ = nullptr;
      failureLogged_ = true;
      return false;
    }
    root_ = DefaultRootWindow(dpy_);
    XSelectInput(dpy_, root_, StructureNotifyMask);  // the root resizes with the screen
    randrBase_ = ::orvane::x11::SelectMonitorChanges(dpy_, root_);
    x11::threadDisplay = dpy_;
    return true;
  }

  // Reads the monitors and the root's size; true if they differ from the last reading.
  bool KnownChanged() {
    std::vector<::orvane::x11::ScreenMonitor> now = ::orvane::x11::ReadMonitors(dpy_);
    const Rect root = RootRect();
    if (now == knownMonitors_ && root == knownRoot_) return false;
    knownMonitors_ = std::move(now);
    knownRoot_ = root;
    return true;
  }

  Rect RootRect() {
    Window r;
    int x, y;
    unsigned int w = 0, h = 0, border, depth;
    if (!XGetGeometry(dpy_, root_, &r, &x, &y, &w, &h, &border, &depth)) return {};
    return {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
  }

  // Flags the monitors that a shown top-level window (a window manager's frame, or an
  // override-redirect window) covers exactly.
  void MarkFullScreenWindows(std::vector<Monitor>& monitors) {
    if (monitors.size() < 2) return;
    Window rootOut, parent;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy_, root_, &rootOut, &parent, &children, &n)) return;
    for (unsigned int i = 0; i < n; ++i) {
      if (children[i] == win_) continue;
      XWindowAttributes a;
      if (!XGetWindowAttributes(dpy_, children[i], &a) || a.map_state != IsViewable || a.c_class != InputOutput) {
        continue;
      }
      const Rect r{a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
      for (Monitor& m : monitors) m.fullScreenWindow = m.fullScreenWindow || r == m.rect;
    }
    if (children != nullptr) XFree(children);
  }

  Display* dpy_ = nullptr;
  Window root_ = 0;
  Window win_ = 0;
  GC gc_ = nullptr;
  unsigned long red_ = 0;
  int randrBase_ = -1;  // RandR's first event, -1 without RandR
  std::vector<::orvane::x11::ScreenMonitor> knownMonitors_;  // as last told
  Rect knownRoot_;
  x11::RaisePacer pacer_;
  bool failureLogged_ = false;
  std::function<void()> onDisplayChange_;
};

}  // namespace

std::unique_ptr<OverlayWindow> x11::NewX11Window() { return std::make_unique<X11OverlayWindow>(); }

}  // namespace orvane::laser
