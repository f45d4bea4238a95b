// orvane-tray on Linux: one copy per login session, logging to server.log beside the
// settings, then the tray controller with a tray icon where the desktop shows status
// notifier items, and without one elsewhere, until "Quit Orvane", SIGINT or SIGTERM.
#include <memory>

#include "app/logging.h"
#include "app/posix/headless_tray.h"
#include "app/posix/quit_signals.h"
#include "app/real_services.h"
#include "app/single_instance.h"
#include "app/sni/sni_tray.h"
#include "app/tray_controller.h"
#include "startup/xdg/startup_xdg.h"
#include "support/log.h"

int main() {
  using namespace orvane;
  using namespace orvane::app;

  // A second copy ends at once: nothing logged, no file touched.
  if (!acquireSingleInstance()) return 0;

  // Signals are blocked before any thread starts, so only the facility's loop sees them.
  blockQuitSignals();

  // These live for the whole process: the controller's loops still run when main returns,
  // so nothing here is destroyed under them.
  auto* store = NewConfigStore().release();
  setupLogging(*store);

  posixTray* tray = sniTray::Connect(sessionBusAddress()).release();
  bool headless = tray == nullptr;
  if (headless) {
    tray = new headlessTray();
    log::Line("no tray icon on this desktop: the program runs without one; SIGINT or SIGTERM ends it");
  } else {
    log::Line("tray icon shown through the desktop's status notifier host; SIGINT or SIGTERM also ends the program");
  }

  TrayDeps deps = RealTrayDeps(tray, store, &startup::XdgManager());
  // Without a tray there is no icon to load, and nothing to report about one.
  if (headless) deps.loadTrayIcon = [] { return Result<std::string>(std::string()); };
  auto* controller = new TrayController(std::move(deps));

  tray->Run([controller] { controller->onReady(); }, [] {});
  return 0;
}
