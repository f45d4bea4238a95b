// orvane-tray.exe: one copy per logon, logging to server.log beside the settings, then the
// tray icon and its controller until Quit.
#include <windows.h>

#include <memory>
#include <thread>
#include <utility>

#include "app/logging.h"
#include "app/real_services.h"
#include "app/single_instance.h"
#include "app/tray_controller.h"
#include "app/win32/firewall_windows.h"
#include "app/win32/phone_question_windows.h"
#include "app/win32/session_windows.h"
#include "app/win32/tray_windows.h"
#include "laser/overlay_window.h"
#include "laser/service.h"
#include "startup/win32/startup_windows.h"
#include "support/log.h"

namespace {

// Once the message loop has ended the icon is gone and Quit has been answered; what is left
// is tearing down the server, the advertisement and their threads. A copy stuck there would
// hold the single-instance mutex and the port, keeping the user from starting it again, so
// the process is ended if the teardown takes longer than this.
constexpr DWORD kTeardownLimitMs = 5000;

void EndProcessIfTeardownHangs() {
  std::thread([] {
    Sleep(kTeardownLimitMs);
    orvane::log::Printf("shutdown still running after %lu s; ending the process", kTeardownLimitMs / 1000);
    TerminateProcess(GetCurrentProcess(), 0);
  }).detach();
}

}  // namespace

int main() {
  using namespace orvane;
  using namespace orvane::app;

  // A second copy ends at once: nothing logged, no icon, no file touched.
  if (!AcquireSingleInstance()) return 0;

  // Owned here and destroyed in reverse order when the message loop has ended: the
  // session watch, the controller (its loops, then the server and the advertisement), then
  // the laser overlay, the approval policy, the tray and the settings store.
  std::unique_ptr<SettingsStore> store = NewConfigStore();
  SetupLogging(*store);

  Win32Tray tray;
  startup::RunKeyManager runKey;
  laser::Service laser(laser::NewPlatformWindow, laser::NewPlatformWakeup());
  Approval approval;
  approval.question = std::make_unique<Win32PhoneQuestion>();
  Win32Firewall firewall;
  TrayDeps deps = RealTrayDeps(tray, *store, runKey, laser, approval, InputLogsFromEnvironment());
  deps.firewall = &firewall;
  TrayController controller(std::move(deps));
  SessionWatch session([&controller](SessionChange change) { controller.OnSessionChange(change); });
  tray.AddWindowHook(&session);

  tray.Run([&controller] { controller.OnReady(); }, [] {});
  // The locals above are destroyed on return, the controller first.
  EndProcessIfTeardownHangs();
  return 0;
}
