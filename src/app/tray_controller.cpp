#include "app/tray_controller.h"

#include <utility>
#include <vector>

#include "support/log.h"
#include "support/system.h"

namespace orvane::app {

namespace {
constexpr const char* kRunningFormat = "Status: running on :%lld";
constexpr const char* kOtherInstanceFormat = "Status: running on :%lld (other instance)";
}  // namespace

TrayController::TrayController(TrayDeps deps) : d_(std::move(deps)) {}

TrayController::~TrayController() = default;

std::string TrayController::portTitle(const char* format) const {
  return log::Format(format, static_cast<long long>(settings_.Port));
}

void TrayController::onReady() {
  auto loaded = d_.store->Load();
  if (loaded.ok()) {
    settings_ = *loaded;
  } else {
    log::Printf("load settings failed: %s", loaded.error().text().c_str());
    settings_ = Settings{};
  }

  TrayFacility& tray = *d_.tray;
  tray.SetTooltip("Orvane Server");
  setTrayIcon();

  mStatus_ = tray.AddItem("Status: starting", "Current server status");
  mClients_ = tray.AddItem("Clients: 0", "Active client count");
  tray.AddSeparator();
  mStartStop_ = tray.AddItem("Stop Server", "Start or stop server");
  mToggleBoot_ = tray.AddCheckboxItem("Start on boot", "Toggle start at login/boot", settings_.StartOnBoot);
  mPermissions_ = tray.AddItem("Permissions: checking", "Open macOS Accessibility permissions");
  mOpenSettings_ = tray.AddItem("Open Settings Folder", "Open app settings folder");
  tray.AddSeparator();
  mQuit_ = tray.AddItem("Quit Orvane", "Stop the server and quit Orvane");
  tray.OnClick([this](ItemId item) { clicks_.Offer(item); });

  std::tie(ctx_, cancel_) = Context::WithCancel(Context::Background());
  runtime_ = d_.newRuntime(settings_.Port);

  bool serverStarted = false;
  if (settings_.AutoRun) {
    Error err = runtime_->Start(ctx_);
    if (!err) {
      serverStarted = true;
    } else if (runtime_->IsAddressInUse(err)) {
      log::Printf("server already running in another instance on :%lld", static_cast<long long>(settings_.Port));
    } else {
      log::Printf("server start failed: %s", err.text().c_str());
    }
  }
  if (serverStarted) {
    auto adv = d_.startAdvertisement(ctx_, settings_.Port);
    if (adv.ok()) adv_ = *adv;
  }
  if (settings_.StartOnBoot) (void)d_.startMgr->Enable(d_.executablePath());

  clickThread_ = std::jthread([this](std::stop_token stop) { clickLoop(stop); });
  statusThread_ = std::jthread([this](std::stop_token stop) { statusLoop(stop); });
}

void TrayController::setTrayIcon() {
  auto icon = d_.loadTrayIcon();
  if (icon.ok()) {
    d_.tray->SetIcon(*icon);
  } else {
    log::Printf("tray icon unavailable: %s", icon.error().text().c_str());
  }
}

void TrayController::clickLoop(std::stop_token stop) {
  const std::vector<ItemId> listened{mStartStop_, mToggleBoot_, mOpenSettings_, mPermissions_, mQuit_};
  for (;;) {
    auto item = clicks_.Receive(listened, stop);
    if (!item) return;
    if (*item == mStartStop_) {
      onStartStop();
    } else if (*item == mToggleBoot_) {
      onToggleBoot();
    } else if (*item == mOpenSettings_) {
      onOpenSettings();
    } else if (*item == mQuit_) {
      onQuit();
      return;
    }
    // mPermissions: nothing to do.
  }
}

void TrayController::onStartStop() {
  TrayFacility& tray = *d_.tray;
  if (runtime_->Running()) {
    // The advertisement goes first, so no phone finds a server that is about to stop.
    if (adv_) {
      adv_->Close();
      adv_.reset();
    }
    (void)runtime_->Stop();
    tray.SetTitle(mStartStop_, "Start Server");
    tray.SetTitle(mStatus_, "Status: stopped");
    return;
  }
  if (d_.isPortOpen(settings_.Port)) {
    tray.SetTitle(mStatus_, portTitle(kOtherInstanceFormat));
    tray.SetTitle(mStartStop_, "Server Already Running");
    return;
  }
  if (Error err = runtime_->Start(ctx_)) {
    tray.SetTitle(mStatus_, "Status: failed");
    log::Printf("start failed: %s", err.text().c_str());
    return;
  }
  if (!adv_) {
    auto adv = d_.startAdvertisement(ctx_, settings_.Port);
    if (adv.ok()) adv_ = *adv;
  }
  tray.SetTitle(mStartStop_, "Stop Server");
  tray.SetTitle(mStatus_, portTitle(kRunningFormat));
}

void TrayController::onToggleBoot() {
  settings_.StartOnBoot = !settings_.StartOnBoot;
  if (!settings_.StartOnBoot) {
    d_.tray->SetChecked(mToggleBoot_, false);
    if (Error err = d_.startMgr->Disable()) log::Printf("disable startup failed: %s", err.text().c_str());
  } else {
    d_.tray->SetChecked(mToggleBoot_, true);
    if (Error err = d_.startMgr->Enable(d_.executablePath()))
      log::Printf("enable startup failed: %s", err.text().c_str());
  }
  (void)d_.store->Save(settings_);
}

void TrayController::onOpenSettings() {
  auto path = d_.store->ConfigPath();
  if (!path.ok()) {
    log::Printf("config path error: %s", path.error().text().c_str());
    return;
  }
  std::string folder = sys::DirName(*path);
  log::Printf("opening config dir: %s", folder.c_str());
  d_.openPath(folder);
}

void TrayController::onQuit() {
  if (adv_) adv_->Close();
  (void)runtime_->Stop();
  cancel_();
  d_.tray->Quit();
}

void TrayController::statusLoop(std::stop_token stop) {
  TrayFacility& tray = *d_.tray;
  bool externalKnown = false;
  std::unique_ptr<Ticker> ticker = d_.newTicker();
  do {
    if (runtime_->Running()) {
      tray.SetTitle(mStatus_, portTitle(kRunningFormat));
      tray.SetTitle(mClients_, log::Format("Clients: %lld", static_cast<long long>(runtime_->ActiveConnections())));
      externalKnown = false;
      tray.SetTitle(mStartStop_, "Stop Server");
    } else {
      if (!externalKnown && d_.isPortOpen(settings_.Port)) externalKnown = true;
      if (externalKnown) {
        tray.SetTitle(mStatus_, portTitle(kOtherInstanceFormat));
        tray.SetTitle(mClients_, "Clients: n/a");
        tray.SetTitle(mStartStop_, "Server Already Running");
      } else {
        tray.SetTitle(mStatus_, "Status: stopped");
        tray.SetTitle(mClients_, "Clients: 0");
        tray.SetTitle(mStartStop_, "Start Server");
      }
    }
    tray.SetTitle(mPermissions_, "Permissions: ready");
  } while (ticker->Wait(stop));
}

void TrayController::waitClickLoopEnded() {
  if (clickThread_.joinable()) clickThread_.join();
}

}  // namespace orvane::app
