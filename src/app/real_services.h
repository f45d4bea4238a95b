#pragma once
// The tray controller's services backed by the real settings file, server runtime and
// service advertisement.
#include <memory>

#include "app/services.h"
#include "app/tray_controller.h"
#include "laser/service.h"
#include "server/approval.h"
#include "support/clock.h"

namespace orvane::app {

std::unique_ptr<SettingsStore> NewConfigStore();
std::unique_ptr<PeersStore> NewPeersStore();

// Asking before a new phone connects: the policy over the real clock, peers.json, and the
// platform's question (null where there is none).
struct Approval {
  server::ApprovalPolicy policy{RealClock()};
  std::unique_ptr<PeersStore> peers = NewPeersStore();
  std::unique_ptr<PhoneQuestion> question;
};

// The server runtime over the platform's desktop controller, its laser commands sent to
// `laser` and new phones checked with `approval`, which must outlive it; with per-command
// input log lines when `verboseInputLogs`.
std::unique_ptr<ServerRuntime> NewServerRuntime(int64_t port, laser::Service& laser, server::ApprovalPolicy& approval,
                                                bool verboseInputLogs);
Result<std::shared_ptr<Advertisement>> StartAdvertisement(const Context& ctx, int64_t port);

// Whether ORVANE_LOG_INPUT_EVENTS asks for per-command input log lines; main reads it once.
bool InputLogsFromEnvironment();

// The real server factory, operating system and laser screens behind the controller, over
// the laser overlay and `approval`; those two, and this, must outlive the controller. With
// `trayIcon` false (no tray to show it) no icon file is looked for.
class RealServices {
 public:
  RealServices(laser::Service& laser, Approval& approval, bool verboseInputLogs, bool trayIcon = true);
  ~RealServices();
  RealServices(const RealServices&) = delete;
  RealServices& operator=(const RealServices&) = delete;

  // The controller's dependencies: these services, the approval's parts, and the platform's
  // tray, settings store and login-start manager, which must outlive the controller too.
  TrayDeps Deps(TrayFacility& tray, SettingsStore& store, startup::Manager& startMgr);

 private:
  Approval& approval_;
  std::unique_ptr<ServerFactory> servers_;
  std::unique_ptr<TraySystem> system_;
  std::unique_ptr<LaserScreens> screens_;
};

}  // namespace orvane::app
