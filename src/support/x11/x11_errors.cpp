/*
 * Registers one process-wide Xlib error handler, even if several threads ask at once; the handler
 * logs the error's text along with its request codes.
 */
#include "support/x11/x11_errors.h"

#include <X11/Xlib.h>

#include <mutex>

#include "support/log.h"

namespace orvane::x11 {

namespace {
int LogError(Display* dpy, XErrorEvent* e) {
  char text[256] = {};
  XGetErrorText(dpy, e->error_code, text, sizeof text);
  log::Printf("x11 error: %s (request %d.%d)", text, e->request_code, e->minor_code);
  return 0;
}
}  // namespace

void InstallErrorLogger() {
  static std::once_flag once;
  std::call_once(once, [] { XSetErrorHandler(LogError); });
}

}  // namespace orvane::x11
