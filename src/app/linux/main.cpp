// orvane-tray on Linux: one copy per login session, logging to server.log beside the
// settings, then the tray controller with a tray icon where the desktop shows status
// notifier items, and without one elsewhere, until "Quit Orvane", SIGINT or SIGTERM.
#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/ending.h"
#include "app/logging.h"
#include "app/linux/headless_tray.h"
#include "app/linux/quit_signals.h"
#include "app/real_services.h"
#include "app/single_instance.h"
#include "app/linux/single_instance_linux.h"
#include "app/sni/desktop_notice.h"
#include "app/sni/notification_question.h"
#include "app/sni/sleep_watch.h"
#include "app/sni/sni_tray.h"
#include "app/tray_controller.h"
#include "config/files.h"
#include "discovery/responder.h"
#include "laser/gnome/overlay_window_gnome.h"
#include "laser/overlay_window.h"
#include "laser/service.h"
#include "startup/xdg/startup_xdg.h"
#include "support/log.h"
#include "support/session_end.h"
#include "support/system.h"

namespace {
void Print(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}
}  // namespace

int main(int argc, char** argv) {
  using namespace orvane;
  using namespace orvane::app;

  // --help and --version answer before anything starts.
  auto configFolder = config::UserConfigFolder();
  CommandLine commandLine = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                                             configFolder.Ok() ? sys::JoinPath(*configFolder, "orvane")
                                                               : "$XDG_CONFIG_HOME/orvane",
                                             true);
  if (commandLine.quit) {
    switch (AskRunningCopyToQuit()) {
      case QuitRequest::Quit:
        return 0;
      case QuitRequest::NotRunning:
        Print(2, "orvane-tray: not running in this session\n");
        return 1;
      case QuitRequest::Failed:
        Print(2, "orvane-tray: the copy that runs did not quit\n");
        return 1;
    }
  }
  if (!commandLine.run) {
    Print(commandLine.toError ? 2 : 1, commandLine.text);
    return commandLine.status;
  }

  // A second copy ends at once, touching no file; whoever started it is told, on the
  // terminal and, from the applications menu, by a notification.
  if (!AcquireSingleInstance()) {
    Print(2, "orvane-tray: already running in this session\n");
    (void)ShowDesktopNotice(SessionBusAddress(), kAlreadyRunningNotice);
    return 0;
  }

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
  // controller first (its loops, then the server and the advertisement), then the real
  // services behind it, the laser overlay, the tray and the settings store.
  std::unique_ptr<SettingsStore> store = NewConfigStore();
  SetupLogging(*store);

  std::unique_ptr<LinuxTray> tray = SniTray::Connect(SessionBusAddress());
  bool headless = tray == nullptr;
  // Without a tray the user learns that the program runs, and how to end it, from a
  // notification where a notification server runs (the log line otherwise).
  std::jthread notice;
  if (headless) {
    tray = std::make_unique<HeadlessTray>();
    log::Line("no tray icon on this desktop: the program runs without one; \"Quit\" on its applications menu entry, "
              "orvane-tray --quit, SIGINT or SIGTERM ends it");
    notice = std::jthread([] { (void)ShowDesktopNotice(SessionBusAddress(), kRunningWithoutTrayNotice); });
  } else {
    log::Line("tray icon shown through the desktop's status notifier host; SIGINT or SIGTERM also ends the program");
  }
  startup::XdgAutostart autostart;
  // On GNOME's Wayland sessions the project's shell extension draws the dot, when it runs.
  std::optional<laser::gnome::GnomeOverlay> gnomeDot = laser::gnome::ProbeGnomeOverlay(SessionBusAddress());
  laser::Service laser(gnomeDot ? gnomeDot->newWindow : laser::NewPlatformWindow,
                       gnomeDot ? std::move(gnomeDot->wakeup) : laser::NewPlatformWakeup());

  Approval approval;
  // Without a tray nobody can be asked: a phone not approved is refused.
  approval.policy.SetCanAsk(!headless);
  if (!headless) approval.question = NotificationQuestion::Connect(SessionBusAddress());
  // Without a tray there is no icon to load, and nothing to report about one.
  RealServices services(laser, approval, InputLogsFromEnvironment(), /*trayIcon=*/!headless);
  TrayController controller(services.Deps(*tray, *store, autostart));

  // The desktop going away (the X server, the session bus) ends the program at once with
  // status 0, after the advertisement's goodbye; so does a quit that hangs.
  Ending ending([](int status) { _exit(status); });
  ending.SetGoodbye([&controller] { controller.EndSession(); });
  sys::SetSessionGoneHandler([ending](const std::string& cause) mutable {
    ending.EndNow(cause + ": the desktop session has ended, quitting", 0, kGoodbyeLimit);
  });
  sys::SetQuitBeganHandler([ending]() mutable { ending.Deadline(kQuitLimit); });

  // After a resume from sleep the network may be another one: the advertisement starts afresh.
  SleepWatch sleep([] { discovery::ResumedFromSleep(); });

  tray->Run([&controller] { controller.OnReady(); }, [] {});
  // The controller has quit; from here on what goes wrong only ends the process.
  ending.SetGoodbye({});
  ending.Deadline(kTeardownLimit);
  return 0;
}
