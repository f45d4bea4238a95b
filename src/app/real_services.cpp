#include "app/real_services.h"

#include <chrono>
#include <memory>
#include <vector>

#include "app/open_path.h"
#include "app/port_probe.h"
#include "app/tray_icon.h"
#include "support/system.h"

#include "config/config.h"
#include "config/laser_screen.h"
#include "input/controller.h"
#include "discovery/mdns.h"
#include "server/dispatch.h"
#include "server/runtime.h"

namespace orvane::app {

namespace {

class ConfigStore final : public SettingsStore {
 public:
  Result<Settings> Load() override { return config::Load(); }
  Error Save(const Settings& s) override { return config::Save(s); }
  Result<std::string> ConfigPath() override { return config::ConfigPath(); }
};

class ConfigPeers final : public PeersStore {
 public:
  Result<Peers> Load() override { return config::LoadPeers(); }
  Error Save(const Peers& p) override { return config::SavePeers(p); }
};

class ServiceScreens final : public LaserScreens {
 public:
  explicit ServiceScreens(laser::Service& laser) : laser_(laser) {}
  void Watch(std::function<void(const laser::ScreenState&)> watcher) override { laser_.WatchScreens(std::move(watcher)); }
  void Choose(const std::string& id) override { laser_.ChooseScreen(id); }
  Result<std::string> LoadChoice() override { return config::LoadLaserScreen(); }
  Error SaveChoice(const std::string& id) override { return config::SaveLaserScreen(id); }

 private:
  laser::Service& laser_;
};

class RealServerRuntime final : public ServerRuntime {
 public:
  explicit RealServerRuntime(std::unique_ptr<server::Runtime> r) : r_(std::move(r)) {}
  Error Start(const Context& ctx) override { return r_->Start(ctx); }
  Error Stop() override { return r_->Stop(); }
  bool Running() const override { return r_->Running(); }
  int64_t ActiveConnections() const override { return r_->ActiveConnections(); }
  bool IsAddressInUse(const Error& err) const override { return server::IsAddressInUse(err); }

 private:
  std::unique_ptr<server::Runtime> r_;
};

class RealAdvertisement final : public Advertisement {
 public:
  explicit RealAdvertisement(std::shared_ptr<discovery::Advertiser> a) : a_(std::move(a)) {}
  void Close() override { a_->Close(); }

 private:
  std::shared_ptr<discovery::Advertiser> a_;
};

}  // namespace

std::unique_ptr<SettingsStore> NewConfigStore() { return std::make_unique<ConfigStore>(); }

std::unique_ptr<PeersStore> NewPeersStore() { return std::make_unique<ConfigPeers>(); }

std::unique_ptr<ServerRuntime> NewServerRuntime(int64_t port, laser::Service& laser, server::ApprovalPolicy& approval,
                                                bool verboseInputLogs) {
  server::RuntimeOptions options;
  options.laser = [&laser](laser::Command command) { laser.Post(command); };
  options.approval = &approval;
  options.verboseInputLogs = verboseInputLogs;
  return std::make_unique<RealServerRuntime>(
      std::make_unique<server::Runtime>(port, input::NewController(), std::move(options)));
}

Result<std::shared_ptr<Advertisement>> StartAdvertisement(const Context& ctx, int64_t port) {
  auto a = discovery::Start(ctx, port);
  if (!a.Ok()) return a.Error();
  return std::shared_ptr<Advertisement>(std::make_shared<RealAdvertisement>(*a));
}

bool InputLogsFromEnvironment() { return server::VerboseFromEnv(sys::GetEnv("ORVANE_LOG_INPUT_EVENTS")); }

TrayDeps RealTrayDeps(TrayFacility& tray, SettingsStore& store, startup::Manager& startMgr, laser::Service& laser,
                      Approval& approval, bool verboseInputLogs) {
  TrayDeps deps;
  deps.approval = &approval.policy;
  deps.peers = approval.peers.get();
  deps.question = approval.question.get();
  deps.tray = &tray;
  deps.store = &store;
  deps.startMgr = &startMgr;
  deps.newRuntime = [&laser, &approval, verboseInputLogs](int64_t port) {
    return NewServerRuntime(port, laser, approval.policy, verboseInputLogs);
  };
  deps.startAdvertisement = StartAdvertisement;
  deps.isPortOpen = IsPortOpen;
  // This program's greeting tells a copy of its own (another session, another user); the
  // system tells which process holds the port otherwise.
  deps.portHolder = [](int64_t port) {
    PortHolder holder;
    if (GreetsLikeThisProgram(port)) {
      holder.kind = PortHolder::Kind::ThisProgram;
      return holder;
    }
    holder.process = ListeningProcess(port);
    if (!holder.process.empty())
      holder.kind = holder.process.rfind("orvane-tray", 0) == 0 ? PortHolder::Kind::ThisProgram : PortHolder::Kind::OtherProgram;
    return holder;
  };
  deps.openPath = OpenPath;
  deps.executablePath = sys::ExecutablePath;
  deps.loadTrayIcon = [] { return LoadTrayIcon(); };
  deps.newTicker = [] { return NewTicker(std::chrono::seconds(1)); };
  // Kept until the process ends, as the overlay is: a controller may be made more than once.
  static std::vector<std::unique_ptr<ServiceScreens>> screens;
  screens.push_back(std::make_unique<ServiceScreens>(laser));
  deps.laserScreens = screens.back().get();
  return deps;
}

}  // namespace orvane::app
