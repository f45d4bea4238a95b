/*
 * Covers the screen with a focused window, so that input reaches it, and turns the key and button
 * events into Seen records. The constructor finishes mapping and focus before anything is read;
 * Collect and Drain then pass each event through Take. With no display dpy_ stays null, so callers
 * must check Ok before the other calls.
 */
#include "observer.h"

#include <poll.h>

#include <chrono>

namespace orvane::testing_x11 {

Observer::Observer() {
  dpy_ = XOpenDisplay(nullptr);
  if (dpy_ == nullptr) return;
  Window root = DefaultRootWindow(dpy_);
  XSetWindowAttributes a{};
  // Keeps a window manager from intercepting the map request or moving the window.
  a.override_redirect = True;
  a.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
  win_ = XCreateWindow(dpy_, root, 0, 0, DisplayWidth(dpy_, 0), DisplayHeight(dpy_, 0), 0, CopyFromParent,
                       InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &a);
  XMapRaised(dpy_, win_);
  // Focus may be set only on a viewable window, else the server answers BadMatch, so this waits
  // for MapNotify.
  for (XEvent ev;;) {
    XNextEvent(dpy_, &ev);
    if (ev.type == MapNotify && ev.xmap.window == win_) break;
  }
  XSetInputFocus(dpy_, win_, RevertToParent, CurrentTime);
  XSync(dpy_, False);
}

Observer::~Observer() {
  if (dpy_ != nullptr) XCloseDisplay(dpy_);
}

void Observer::Pointer(int& x, int& y) {
  Window r, c;
  int wx, wy;
  unsigned int m;
  XQueryPointer(dpy_, DefaultRootWindow(dpy_), &r, &c, &x, &y, &wx, &wy, &m);
}

void Observer::Take(XEvent& ev, std::vector<Seen>& out) {
  switch (ev.type) {
    case MappingNotify:
      // Xlib caches the key map; without this, later lookups would use the old one.
      XRefreshKeyboardMapping(&ev.xmapping);
      break;
    case KeyPress:
    case KeyRelease:
      // Index 0 ignores Shift: Shift+A is recorded as the keysym of a, with Shift in state.
      out.push_back({ev.type, static_cast<unsigned int>(XLookupKeysym(&ev.xkey, 0)), ev.xkey.state});
      break;
    case ButtonPress:
    case ButtonRelease:
      out.push_back({ev.type, ev.xbutton.button, ev.xbutton.state});
      break;
    default:
      break;
  }
}

std::vector<Seen> Observer::Collect(std::size_t presses) {
  std::vector<Seen> out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto pressCount = [&] {
    std::size_t n = 0;
    for (const auto& s : out) n += (s.type == KeyPress || s.type == ButtonPress);
    return n;
  };
  while (pressCount() < presses && std::chrono::steady_clock::now() < deadline) {
    if (XPending(dpy_) == 0) {
      pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
      // The short timeout lets the loop look at the deadline again when no event comes.
      poll(&p, 1, 100);
      continue;
    }
    XEvent ev;
    XNextEvent(dpy_, &ev);
    Take(ev, out);
  }
  // Take the releases that follow the last press too.
  XSync(dpy_, False);
  while (XPending(dpy_) > 0) {
    XEvent ev;
    XNextEvent(dpy_, &ev);
    Take(ev, out);
  }
  return out;
}

std::vector<Seen> Observer::Drain() { return Collect(0); }

char32_t KeysymChar(unsigned long ks) {
  // Latin-1 keysyms equal their characters: 0xE9 gives U+00E9. Below, 0x010020AC loses its top
  // byte and gives U+20AC.
  if ((ks >= 0x20 && ks < 0x7F) || (ks >= 0xA0 && ks < 0x100)) return static_cast<char32_t>(ks);
  if ((ks & 0xFF000000) == 0x01000000) return static_cast<char32_t>(ks & 0xFFFFFF);
  return 0;
}

}  // namespace orvane::testing_x11
