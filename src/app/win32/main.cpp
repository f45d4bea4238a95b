// orvane-tray.exe: one copy per logon, logging to server.log beside the settings, then the
// tray icon and its controller until Quit.
#include "app/logging.h"
#include "app/real_services.h"
#include "app/single_instance.h"
#include "app/tray_controller.h"
#include "app/win32/tray_windows.h"
#include "startup/win32/startup_windows.h"

int main() {
  using namespace orvane;
  using namespace orvane::app;

  // A second copy ends at once: nothing logged, no icon, no file touched.
  if (!acquireSingleInstance()) return 0;

  // These live for the whole process: the controller's loops still run when main returns,
  // so nothing here is destroyed under them.
  auto* store = NewConfigStore().release();
  setupLogging(*store);

  auto* tray = new win32Tray();
  auto* controller = new TrayController(RealTrayDeps(tray, store, &startup::WindowsManager()));

  tray->Run([controller] { controller->onReady(); }, [] {});
  return 0;
}
