// orvane-tray.exe: one copy per logon, logging to server.log beside the settings, then the
// tray icon and its controller until Quit.
#include <windows.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/ending.h"
#include "app/logging.h"
#include "app/real_services.h"
#include "app/single_instance.h"
#include "app/tray_controller.h"
#include "app/win32/firewall_windows.h"
#include "app/win32/phone_question_windows.h"
#include "app/win32/session_end_windows.h"
#include "app/win32/session_windows.h"
#include "app/win32/tray_windows.h"
#include "laser/overlay_window.h"
#include "config/files.h"
#include "discovery/responder.h"
#include "laser/service.h"
#include "startup/win32/startup_windows.h"
#include "support/log.h"
#include "support/session_end.h"
#include "support/system.h"
#include "support/win32/utf16.h"

namespace {

// Windows 11 puts a new icon out of sight, among the hidden icons: the first start (no
// settings file yet) says where it is.
constexpr const char* kStartNoticeTitle = "Orvane Server is running";
constexpr const char* kStartNoticeText =
    "Its icon is in the notification area. If you don't see it, select the arrow beside the clock "
    "(Show hidden icons). To keep it in view, turn it on in Settings > Personalization > Taskbar > "
    "Other system tray icons.";

bool FirstStart(orvane::app::SettingsStore& store) {
  auto path = store.ConfigPath();
  return path.Ok() && GetFileAttributesW(orvane::win32::Widen(*path).c_str()) == INVALID_FILE_ATTRIBUTES;
}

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

// A GUI program has no console of its own: the text goes where standard output (or error)
// leads when it was redirected, else to the console of the program that started it, if any.
void Print(bool toError, const std::string& text) {
  const DWORD which = toError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
  HANDLE out = GetStdHandle(which);
  bool opened = false;
  if (out == nullptr || out == INVALID_HANDLE_VALUE || GetFileType(out) == FILE_TYPE_UNKNOWN) {
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    out = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return;
    opened = true;
  }
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  DWORD written = 0;
  WriteFile(out, crlf.data(), static_cast<DWORD>(crlf.size()), &written, nullptr);
  if (opened) CloseHandle(out);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvane;
  using namespace orvane::app;

  // --help and --version answer before anything starts.
  auto configFolder = config::UserConfigFolder();
  CommandLine commandLine = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                                             configFolder.Ok() ? sys::JoinPath(*configFolder, "orvane")
                                                               : "%AppData%\\orvane");
  if (!commandLine.run) {
    Print(commandLine.toError, commandLine.text);
    return commandLine.status;
  }

  // A second copy ends at once: nothing logged, no icon, no file touched.
  if (!AcquireSingleInstance()) return 0;

  // Owned here and destroyed in reverse order when the message loop has ended: the
  // session watch, the controller (its loops, then the server and the advertisement), then
  // the real services behind it, the firewall, the approval policy, the laser overlay, the
  // tray and the settings store.
  std::unique_ptr<SettingsStore> store = NewConfigStore();
  SetupLogging(*store);

  Win32Tray tray;
  if (FirstStart(*store)) tray.SetStartNotice(kStartNoticeTitle, kStartNoticeText);
  startup::RunKeyManager runKey;
  laser::Service laser(laser::NewPlatformWindow, laser::NewPlatformWakeup());
  Approval approval;
  approval.question = std::make_unique<Win32PhoneQuestion>();
  Win32Firewall firewall;
  RealServices services(laser, approval, InputLogsFromEnvironment());
  TrayDeps deps = services.Deps(tray, *store, runKey);
  deps.firewall = &firewall;
  TrayController controller(std::move(deps));
  SessionWatch session([&controller](SessionChange change) { controller.OnSessionChange(change); });
  tray.AddWindowHook(&session);
  // Windows ending the session: the goodbye and the server's stop, then the end with status 0.
  Ending ending([](int status) { TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status)); });
  ending.SetGoodbye([&controller] { controller.EndSession(); });
  sys::SetSessionGoneHandler([ending](const std::string& cause) mutable {
    ending.EndNow(cause + ": quitting", 0, kGoodbyeLimit);
  });
  SessionEndHook sessionEnd([] { (void)sys::ReportSessionGone("Windows is ending the session"); },
                            [] { discovery::ResumedFromSleep(); });
  tray.AddWindowHook(&sessionEnd);

  tray.Run([&controller] { controller.OnReady(); }, [] {});
  ending.SetGoodbye({});
  // The locals above are destroyed on return, the controller first.
  EndProcessIfTeardownHangs();
  return 0;
}
