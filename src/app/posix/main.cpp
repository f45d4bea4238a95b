// orvane-tray on Linux: one copy per login session, logging to server.log beside the
// settings, then the tray controller without a tray icon until SIGINT or SIGTERM.
#include <chrono>

#include "app/logging.h"
#include "app/open_path.h"
#include "app/port_probe.h"
#include "app/posix/headless_tray.h"
#include "app/real_services.h"
#include "app/single_instance.h"
#include "app/tray_controller.h"
#include "app/tray_icon.h"
#include "startup/xdg/startup_xdg.h"
#include "support/log.h"
#include "support/system.h"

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

  TrayDeps deps;
  deps.tray = tray;
  deps.store = store;
  deps.startMgr = &startup::XdgManager();
  deps.newRuntime = NewServerRuntime;
  deps.startAdvertisement = StartAdvertisement;
  deps.isPortOpen = isPortOpen;
  deps.openPath = openPath;
  deps.executablePath = sys::ExecutablePath;
  deps.loadTrayIcon = [] { return loadTrayIcon(); };
  deps.newTicker = [] { return NewTicker(std::chrono::seconds(1)); };
  auto* controller = new TrayController(std::move(deps));

  tray->Run([controller] { controller->onReady(); }, [] {});
  return 0;
}
