// The tray controller on the real Windows tray, with recording stand-ins for the server
// and settings, and a firewall whose policy reads as the prompt-dismissed block until the
// change has run, and as allowed after it: the change itself is the real elevation request. A script clicks
// "Allow phones through the firewall..." through the icon and watches what runs. The log
// goes to standard error. Usage: firewall_tray_driver EXE_PATH
#include <string>

#include "../fakes.h"
#include "app/tray_controller.h"
#include "app/win32/firewall_windows.h"
#include "app/win32/tray_windows.h"

namespace {

using namespace orvane;
using namespace orvane::app;

class BlockedUntilAllowed final : public Firewall {
 public:
  explicit BlockedUntilAllowed(std::string exe) : exe_(std::move(exe)) {}
  Result<FirewallPolicy> Read() override {
    // What the dismissed prompt leaves, then what netsh makes of it.
    FirewallRule rule{.name = allowed_ ? "Orvane Server" : "orvane-tray.exe", .enabled = true, .inbound = true,
                      .allow = allowed_, .protocol = kProtocolAny, .application = exe_, .profiles = kProfilePrivate};
    return FirewallPolicy{{{.profile = kProfilePrivate, .enabled = true}}, {rule}};
  }
  Error AllowPhones(const std::string& exePath, int64_t port, bool alsoPublic) override {
    Error err = real_.AllowPhones(exePath, port, alsoPublic);
    allowed_ = err.Ok();
    return err;
  }
  bool ConfirmWarning(const std::string& title, const std::string& text) override {
    return real_.ConfirmWarning(title, text);
  }
  void OpenNetworkSettings() override { real_.OpenNetworkSettings(); }

 private:
  std::string exe_;
  Win32Firewall real_;
  bool allowed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string exe = argv[1];
  testing::Events ev;
  testing::FakeStore store(ev);
  testing::FakeManager startMgr(ev);
  BlockedUntilAllowed firewall(exe);
  Win32Tray tray;
  TrayDeps deps;
  deps.tray = &tray;
  deps.store = &store;
  deps.startMgr = &startMgr;
  deps.newRuntime = [&ev](int64_t) { return std::make_unique<testing::FakeRuntime>(ev); };
  deps.startAdvertisement = [](const Context&, int64_t) -> Result<std::shared_ptr<Advertisement>> {
    return Error::Of("no advertisement here");
  };
  deps.isPortOpen = [](int64_t) { return false; };
  deps.openPath = [](const std::string&) {};
  deps.executablePath = [exe] { return exe; };
  deps.loadTrayIcon = []() -> Result<std::string> { return Error::Of("no icon here"); };
  deps.newTicker = [] { return NewTicker(std::chrono::seconds(1)); };
  deps.firewall = &firewall;
  TrayController controller(std::move(deps));
  tray.Run([&controller] { controller.OnReady(); }, [] {});
  return 0;
}
