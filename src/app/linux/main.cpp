// orvane-tray on Linux: one copy per login session, logging to server.log beside the
// settings, then the tray controller with a tray icon where the desktop shows status
// notifier items, and without one elsewhere, until "Quit Orvane", SIGINT or SIGTERM.
#include <sys/resource.h>

#include <memory>

#include "app/logging.h"
#include "app/linux/headless_tray.h"
#include "app/linux/quit_signals.h"
#include "app/real_services.h"
#include "app/single_instance.h"
#include "app/sni/notification_question.h"
#include "app/sni/sni_tray.h"
#include "app/tray_controller.h"
#include "laser/overlay_window.h"
#include "laser/service.h"
#include "startup/xdg/startup_xdg.h"
#include "support/log.h"

int main() {
  using namespace orvane;
  using namespace orvane::app;

  // A second copy ends at once: nothing logged, no file touched.
  if (!AcquireSingleInstance()) return 0;

  // Each connection is a descriptor: the soft limit goes up to the hard one, so the server's
  // connection limits, not the descriptor limit, decide who is served.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }

  // Signals are blocked before any thread starts, so only the facility's loop sees them.
  BlockQuitSignals();

  // Owned here and destroyed in reverse order when the facility's loop has ended: the
  // controller first (its loops, then the server and the advertisement), then the laser
  // overlay, the tray and the settings store.
  std::unique_ptr<SettingsStore> store = NewConfigStore();
  SetupLogging(*store);

  std::unique_ptr<LinuxTray> tray = SniTray::Connect(SessionBusAddress());
  bool headless = tray == nullptr;
  if (headless) {
    tray = std::make_unique<HeadlessTray>();
    log::Line("no tray icon on this desktop: the program runs without one; SIGINT or SIGTERM ends it");
  } else {
    log::Line("tray icon shown through the desktop's status notifier host; SIGINT or SIGTERM also ends the program");
  }
  startup::XdgAutostart autostart;
  laser::Service laser(laser::NewPlatformWindow, laser::NewPlatformWakeup());

  Approval approval;
  // Without a tray nobody can be asked: a phone not approved is refused.
  approval.policy.SetCanAsk(!headless);
  if (!headless) approval.question = NotificationQuestion::Connect(SessionBusAddress());
  TrayDeps deps = RealTrayDeps(*tray, *store, autostart, laser, approval, InputLogsFromEnvironment());
  // Without a tray there is no icon to load, and nothing to report about one.
  if (headless) deps.loadTrayIcon = [] { return Result<std::string>(std::string()); };
  TrayController controller(std::move(deps));

  tray->Run([&controller] { controller.OnReady(); }, [] {});
  return 0;
}
