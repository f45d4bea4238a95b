// orvane-tray.exe: one copy per logon, logging to server.log beside the settings, then the
// tray icon and its controller until Quit.
#include <chrono>

#include "app/logging.h"
#include "app/open_path.h"
#include "app/port_probe.h"
#include "app/real_services.h"
#include "app/single_instance.h"
#include "app/tray_controller.h"
#include "app/tray_icon.h"
#include "app/win32/tray_windows.h"
#include "startup/win32/startup_windows.h"
#include "support/system.h"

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
  TrayDeps deps;
  deps.tray = tray;
  deps.store = store;
  deps.startMgr = &startup::WindowsManager();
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
