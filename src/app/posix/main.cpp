// orvane-tray on Linux: one copy per login session, logging to server.log beside the
// settings, then the tray controller without a tray icon until SIGINT or SIGTERM.
#include "app/logging.h"
#include "app/posix/headless_tray.h"
#include "app/real_services.h"
#include "app/single_instance.h"
#include "app/tray_controller.h"
#include "startup/xdg/startup_xdg.h"
#include "support/log.h"

int main() {
  using namespace orvane;
  using namespace orvane::app;

  // A second copy ends at once: nothing logged, no file touched.
  if (!acquireSingleInstance()) return 0;

  // Signals are blocked before any thread starts, so only the facility's loop sees them.
  auto* tray = new headlessTray();

  // These live for the whole process: the controller's loops still run when main returns,
  // so nothing here is destroyed under them.
  auto* store = NewConfigStore().release();
  setupLogging(*store);
  log::Line("no tray icon on this desktop: the program runs without one; SIGINT or SIGTERM ends it");

  auto* controller = new TrayController(RealTrayDeps(tray, store, &startup::XdgManager()));

  tray->Run([controller] { controller->onReady(); }, [] {});
  return 0;
}
