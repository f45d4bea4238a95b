#include "app/real_services.h"

#include <chrono>
#include <memory>
#include <string>

#include "app/open_path.h"
#include "app/port_probe.h"
#include "app/ticker.h"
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
  // Asks a free function, not r_, so the answer depends on the error alone and not on the state of
  // this runtime.
  bool IsAddressInUse(const Error& err) const override { return server::IsAddressInUse(err); }

 private:
  std::unique_ptr<server::Runtime> r_;
};

class RealAdvertisement final : public Advertisement {
 public:
  // Holds a share in the advertiser, which therefore lives at least as long as this wrapper.
  explicit RealAdvertisement(std::shared_ptr<discovery::Advertiser> a) : a_(std::move(a)) {}
  void Close() override { a_->Close(); }

 private:
  std::shared_ptr<discovery::Advertiser> a_;
};

class RealServers final : public ServerFactory {
 public:
  RealServers(laser::Service& laser, server::ApprovalPolicy& approval, bool verboseInputLogs)
      : laser_(laser), approval_(approval), verboseInputLogs_(verboseInputLogs) {}
  std::unique_ptr<ServerRuntime> NewRuntime(int64_t port) override {
    return NewServerRuntime(port, laser_, approval_, verboseInputLogs_);
  }
  Result<std::shared_ptr<Advertisement>> StartAdvertisement(const Context& ctx, int64_t port) override {
    return app::StartAdvertisement(ctx, port);
  }

 private:
  laser::Service& laser_;
  server::ApprovalPolicy& approval_;
  bool verboseInputLogs_;
};

// The platform's functions, each linked from the operating system's own file.
class SystemCalls final : public TraySystem {
 public:
  explicit SystemCalls(bool trayIcon) : trayIcon_(trayIcon) {}
  bool IsPortOpen(int64_t port) override { return app::IsPortOpen(port); }
  // This program's greeting tells a copy of its own (another session, another user); the
  // system tells which process holds the port otherwise.
  PortHolder HolderOf(int64_t port) override {
    PortHolder holder;
    if (GreetsLikeThisProgram(port)) {
      holder.kind = PortHolder::Kind::ThisProgram;
      return holder;
    }
    holder.process = ListeningProcess(port);
    if (!holder.process.empty())
      holder.kind = holder.process.rfind("orvane-tray", 0) == 0 ? PortHolder::Kind::ThisProgram : PortHolder::Kind::OtherProgram;
    return holder;
  }
  void OpenPath(const std::string& folder) override { app::OpenPath(folder); }
  std::string ExecutablePath() override { return sys::ExecutablePath(); }
  Result<std::string> LoadTrayIcon() override {
    if (!trayIcon_) return std::string();
    return app::LoadTrayIcon();
  }
  std::unique_ptr<Ticker> NewTicker() override { return app::NewTicker(std::chrono::seconds(1)); }

 private:
  bool trayIcon_;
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
  // A failed start hands its error to the caller, and no wrapper is made.
  if (!a.Ok()) return a.Error();
  return std::shared_ptr<Advertisement>(std::make_shared<RealAdvertisement>(*a));
}

bool InputLogsFromEnvironment() { return server::VerboseFromEnv(sys::GetEnv("ORVANE_LOG_INPUT_EVENTS")); }

RealServices::RealServices(laser::Service& laser, Approval& approval, bool verboseInputLogs, bool trayIcon)
    : approval_(approval),
      servers_(std::make_unique<RealServers>(laser, approval.policy, verboseInputLogs)),
      system_(std::make_unique<SystemCalls>(trayIcon)),
      screens_(std::make_unique<ServiceScreens>(laser)) {}

RealServices::~RealServices() = default;

TrayDeps RealServices::Deps(TrayFacility& tray, SettingsStore& store, startup::Manager& startMgr) {
  TrayDeps deps;
  deps.tray = &tray;
  deps.store = &store;
  deps.startMgr = &startMgr;
  deps.servers = servers_.get();
  deps.system = system_.get();
  deps.approval = &approval_.policy;
  deps.peers = approval_.peers.get();
  deps.question = approval_.question.get();
  deps.laserScreens = screens_.get();
  return deps;
}

}  // namespace orvane::app
