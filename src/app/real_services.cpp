#include "app/real_services.h"

#include <chrono>

#include "app/open_path.h"
#include "app/port_probe.h"
#include "app/tray_icon.h"
#include "support/system.h"

#include "config/config.h"
#include "discovery/mdns.h"
#include "server/runtime.h"

namespace orvane::app {

namespace {

class configStore final : public SettingsStore {
 public:
  Result<Settings> Load() override { return config::Load(); }
  Error Save(const Settings& s) override { return config::Save(s); }
  Result<std::string> ConfigPath() override { return config::ConfigPath(); }
};

class serverRuntime final : public ServerRuntime {
 public:
  explicit serverRuntime(std::unique_ptr<server::Runtime> r) : r_(std::move(r)) {}
  Error Start(const Context& ctx) override { return r_->Start(ctx); }
  Error Stop() override { return r_->Stop(); }
  bool Running() const override { return r_->Running(); }
  int64_t ActiveConnections() const override { return r_->ActiveConnections(); }
  bool IsAddressInUse(const Error& err) const override { return server::IsAddressInUse(err); }

 private:
  std::unique_ptr<server::Runtime> r_;
};

class advertisement final : public Advertisement {
 public:
  explicit advertisement(std::shared_ptr<discovery::Advertiser> a) : a_(std::move(a)) {}
  void Close() override { a_->Close(); }

 private:
  std::shared_ptr<discovery::Advertiser> a_;
};

}  // namespace

std::unique_ptr<SettingsStore> NewConfigStore() { return std::make_unique<configStore>(); }

std::unique_ptr<ServerRuntime> NewServerRuntime(int64_t port) {
  return std::make_unique<serverRuntime>(server::Runtime::New(port));
}

Result<std::shared_ptr<Advertisement>> StartAdvertisement(const Context& ctx, int64_t port) {
  auto a = discovery::Start(ctx, port);
  if (!a.ok()) return a.error();
  return std::shared_ptr<Advertisement>(std::make_shared<advertisement>(*a));
}

TrayDeps RealTrayDeps(TrayFacility* tray, SettingsStore* store, startup::Manager* startMgr) {
  TrayDeps deps;
  deps.tray = tray;
  deps.store = store;
  deps.startMgr = startMgr;
  deps.newRuntime = NewServerRuntime;
  deps.startAdvertisement = StartAdvertisement;
  deps.isPortOpen = isPortOpen;
  deps.openPath = openPath;
  deps.executablePath = sys::ExecutablePath;
  deps.loadTrayIcon = [] { return loadTrayIcon(); };
  deps.newTicker = [] { return NewTicker(std::chrono::seconds(1)); };
  return deps;
}

}  // namespace orvane::app
