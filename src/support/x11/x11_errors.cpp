#include "support/x11/x11_errors.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "support/log.h"
#include "support/session_end.h"

namespace orvane::x11 {

namespace {
int LogError(Display* dpy, XErrorEvent* e) {
  char text[256] = {};
  XGetErrorText(dpy, e->error_code, text, sizeof text);
  log::Printf("x11 error: %s (request %d.%d)", text, e->request_code, e->minor_code);
  return 0;
}

// The X server went away (a logout, the server killed). Xlib ends the process with exit()
// when this returns, from a thread that may hold locks that exit handlers then wait for: so
// it never returns. The program's handler ends the process; this thread, and any other that
// meets the lost connection, waits for that.
int LostConnection(Display* dpy) {
  const char* name = dpy ? DisplayString(dpy) : nullptr;
  std::string cause = std::string("the connection to the X server ") + (name && *name ? name : "") + " was lost";
  if (!sys::ReportSessionGone(cause)) {
    log::Printf("%s; ending", cause.c_str());
    _exit(1);
  }
  for (;;) pause();
}
}  // namespace

void InstallErrorLogger() {
  static std::once_flag once;
  std::call_once(once, [] {
    XSetErrorHandler(LogError);
    XSetIOErrorHandler(LostConnection);
  });
}

}  // namespace orvane::x11
