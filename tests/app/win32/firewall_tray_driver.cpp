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

// A recording server that never advertises, on the real ticker, with the executable path
// the script gives and no icon file.
class StandIns final : public ServerFactory, public TraySystem {
 public:
  StandIns(testing::Events& ev, std::string exe) : ev_(ev), exe_(std::move(exe)) {}
  std::unique_ptr<ServerRuntime> NewRuntime(int64_t) override { return std::make_unique<testing::FakeRuntime>(ev_); }
  Result<std::shared_ptr<Advertisement>> StartAdvertisement(const Context&, int64_t) override {
    return Error::Of("no advertisement here");
  }
  bool IsPortOpen(int64_t) override { return false; }
  PortHolder HolderOf(int64_t) override { return {}; }
  void OpenPath(const std::string&) override {}
  std::string ExecutablePath() override { return exe_; }
  Result<std::string> LoadTrayIcon() override { return Error::Of("no icon here"); }
  std::unique_ptr<Ticker> NewTicker() override { return app::NewTicker(std::chrono::seconds(1)); }

 private:
  testing::Events& ev_;
  std::string exe_;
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
  StandIns standIns(ev, exe);
  deps.servers = &standIns;
  deps.system = &standIns;
  deps.firewall = &firewall;
  TrayController controller(std::move(deps));
  tray.Run([&controller] { controller.OnReady(); }, [] {});
  return 0;
}
