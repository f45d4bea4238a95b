// The real overlay window under an overlay thread of the test's own on an X server of the
// test's own (run under scripts/with-xvfb), seen by another X client.
// GoogleTest first: Xlib defines None as a macro.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
// clang-format on

#include <chrono>
#include <cstring>
#include <thread>

#include "common/eventually.h"
#include "laser/overlay_window.h"
#include "laser/placement.h"
#include "laser/service.h"

namespace orvane::laser {
namespace {

// One overlay for the whole test program, as the tray program has one: its window lasts
// from the first command to the program's end.
Service& Overlay() {
  static Service service(NewPlatformWindow, NewPlatformWakeup());
  return service;
}
void Send(Command command) { Overlay().Post(command); }

// Waits (at most ten seconds) for the overlay thread to get somewhere.
using tests::Eventually;

class X11Overlay : public ::testing::Test {
 protected:
  void SetUp() override {
    dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr) << "no X display";
    root = DefaultRootWindow(dpy);
    // A white window of the test's own under the dot, taking clicks.
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = WhitePixel(dpy, 0);
    a.event_mask = ButtonPressMask;
    below = XCreateWindow(dpy, root, 0, 0, 1920, 1080, 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
    XMapRaised(dpy, below);
    XSync(dpy, False);
  }
  void TearDown() override {
    if (dpy != nullptr) XCloseDisplay(dpy);
  }

  // The overlay among the root's children, and whether it is the topmost one.
  Window Find(bool* topmost = nullptr) {
    Window r, p, *kids = nullptr;
    unsigned int n = 0;
    Window found = 0;
    XSync(dpy, False);
    if (!XQueryTree(dpy, root, &r, &p, &kids, &n)) return 0;
    for (unsigned int i = 0; i < n; ++i) {
      XClassHint hint{};
      if (XGetClassHint(dpy, kids[i], &hint)) {
        if (std::strcmp(hint.res_class, "OrvaneLaserOverlay") == 0) found = kids[i];
        XFree(hint.res_name);
        XFree(hint.res_class);
      }
    }
    if (topmost != nullptr) *topmost = n > 0 && kids[n - 1] == found;
    if (kids != nullptr) XFree(kids);
    return found;
  }
  bool Viewable(Window w) {
    XWindowAttributes wa{};
    return w != 0 && XGetWindowAttributes(dpy, w, &wa) && wa.map_state == IsViewable;
  }
  XWindowAttributes Attrs(Window w) {
    XWindowAttributes wa{};
    XGetWindowAttributes(dpy, w, &wa);
    return wa;
  }
  unsigned long Pixel(int x, int y) {
    XImage* img = XGetImage(dpy, root, x, y, 1, 1, AllPlanes, ZPixmap);
    unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return p;
  }

  Display* dpy = nullptr;
  Window root = 0, below = 0;
};

TEST_F(X11Overlay, ShowsARedClickThroughDiscOnTopThatFollowsMovesAndHides) {
  Send(Calibrate{});
  Send(Show{});
  Window w = 0;
  ASSERT_TRUE(Eventually([&] { return Viewable(w = Find()); }));
  const int left = 1920 / 2 - kDotMargin, top = 1080 / 2 - kDotMargin;
  XWindowAttributes wa = Attrs(w);
  EXPECT_EQ(wa.x, left);
  EXPECT_EQ(wa.y, top);
  EXPECT_EQ(wa.width, kDotSize);
  EXPECT_EQ(wa.height, kDotSize);
  EXPECT_TRUE(wa.override_redirect);
  bool topmost = false;
  Find(&topmost);
  EXPECT_TRUE(topmost);

  // Red at the centre; the corners are outside the disc and show the window beneath.
  ASSERT_TRUE(Eventually([&] { return Pixel(left + kDotMargin, top + kDotMargin) == 0xFF0000; }));
  EXPECT_EQ(Pixel(left, top), WhitePixel(dpy, 0));
  EXPECT_EQ(Pixel(left + kDotSize - 1, top + kDotSize - 1), WhitePixel(dpy, 0));

  // Click-through: no input region, so the pointer over the dot is over the window beneath.
  int count = -1, ordering;
  XRectangle* rects = XShapeGetRectangles(dpy, w, ShapeInput, &count, &ordering);
  if (rects != nullptr) XFree(rects);
  EXPECT_EQ(count, 0);
  XWarpPointer(dpy, None, root, 0, 0, 0, 0, left + kDotMargin, top + kDotMargin);
  Window r, child;
  int rx, ry, wx, wy;
  unsigned int mask;
  XQueryPointer(dpy, root, &r, &child, &rx, &ry, &wx, &wy, &mask);
  EXPECT_EQ(child, below);

  // A window raised over the dot is covered again (the overlay thread wakes for its X
  // events as well as for commands). Just after the show's raise, this raise is put off
  // until the quarter second has passed, and the thread wakes for it without an event.
  XRaiseWindow(dpy, below);
  EXPECT_TRUE(Eventually([&] {
    bool t = false;
    Find(&t);
    return t;
  }));

  // Gyro moves: pitch to the right, yaw up moves the dot up.
  Send(Move{0.01, 0.02});
  EXPECT_TRUE(Eventually([&] {
    XWindowAttributes now = Attrs(w);
    return now.x == left + 36 && now.y == top - 72;
  }));
  Send(Move{-10, 10});  // far beyond the edge: the dot stays inside the screen
  EXPECT_TRUE(Eventually([&] {
    XWindowAttributes now = Attrs(w);
    return now.x == 0 && now.y == 0;
  }));

  Send(Hide{});
  EXPECT_TRUE(Eventually([&] { return !Viewable(w); }));
  Send(Calibrate{});
  EXPECT_TRUE(Eventually([&] {
    XWindowAttributes now = Attrs(w);
    return Viewable(w) && now.x == left && now.y == top;
  }));
}

}  // namespace
}  // namespace orvane::laser
