#pragma once
// An X client of the tests' own: a full-screen window holding the keyboard focus that
// records the key and button events it receives, and reads the pointer.
#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace orvane::testing_x11 {

struct Seen {
  int type;             // KeyPress, KeyRelease, ButtonPress, ButtonRelease
  unsigned int detail;  // the button, or the key's keysym at level 0
  unsigned int state;   // modifier mask at the event
};

class Observer {
 public:
  Observer();
  ~Observer();
  bool Ok() const { return dpy_ != nullptr; }
  ::Display* Connection() const { return dpy_; }
  // The pointer on the root window.
  void Pointer(int& x, int& y);
  // Events received until `count` presses (keys and buttons) have arrived, or five seconds
  // have passed.
  std::vector<Seen> Collect(std::size_t presses);
  // Whatever arrived so far (after a round trip to the server).
  std::vector<Seen> Drain();

 private:
  void Take(XEvent& ev, std::vector<Seen>& out);
  Display* dpy_ = nullptr;
  Window win_ = 0;
};

// The Unicode character of a keysym (Latin-1 and 0x01000000-based ones); 0 for others.
char32_t KeysymChar(unsigned long ks);

}  // namespace orvane::testing_x11
