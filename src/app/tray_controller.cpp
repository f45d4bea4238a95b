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

TrayController::~TrayController() {
  clickThread_.request_stop();
  statusThread_.request_stop();
  if (clickThread_.joinable()) clickThread_.join();
  if (statusThread_.joinable()) statusThread_.join();
  if (adv_) adv_->Close();
  if (runtime_) (void)runtime_->Stop();
  if (cancel_) cancel_();
}

std::string TrayController::PortTitle(const char* format) const {
  return log::Format(format, static_cast<long long>(settings_.Port));
}

void TrayController::OnReady() {
  auto loaded = d_.store->Load();
  if (loaded.Ok()) {
    settings_ = *loaded;
  } else {
    log::Printf("load settings failed: %s", loaded.Error().Text().c_str());
    settings_ = Settings{};
  }

  TrayFacility& tray = *d_.tray;
  tray.SetTooltip("Orvane Server");
  SetTrayIcon();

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
    if (err.Ok()) {
      serverStarted = true;
    } else if (runtime_->IsAddressInUse(err)) {
      log::Printf("server already running in another instance on :%lld", static_cast<long long>(settings_.Port));
    } else {
      log::Printf("server start failed: %s", err.Text().c_str());
    }
  }
  if (serverStarted) {
    auto adv = d_.startAdvertisement(ctx_, settings_.Port);
    if (adv.Ok()) adv_ = *adv;
  }
  if (settings_.StartOnBoot) (void)d_.startMgr->Enable(d_.executablePath());

  clickThread_ = std::jthread([this](std::stop_token stop) { ClickLoop(stop); });
  statusThread_ = std::jthread([this](std::stop_token stop) { StatusLoop(stop); });
}

void TrayController::SetTrayIcon() {
  auto icon = d_.loadTrayIcon();
  if (icon.Ok()) {
    d_.tray->SetIcon(*icon);
  } else {
    log::Printf("tray icon unavailable: %s", icon.Error().Text().c_str());
  }
}

void TrayController::ClickLoop(std::stop_token stop) {
  const std::vector<ItemId> listened{mStartStop_, mToggleBoot_, mOpenSettings_, mPermissions_, mQuit_};
  for (;;) {
    auto item = clicks_.Receive(listened, stop);
    if (!item) return;
    if (*item == mStartStop_) {
      OnStartStop();
    } else if (*item == mToggleBoot_) {
      OnToggleBoot();
    } else if (*item == mOpenSettings_) {
      OnOpenSettings();
    } else if (*item == mQuit_) {
      OnQuit();
      return;
    }
    // mPermissions: nothing to do.
  }
}

void TrayController::OnStartStop() {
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
    tray.SetTitle(mStatus_, PortTitle(kOtherInstanceFormat));
    tray.SetTitle(mStartStop_, "Server Already Running");
    return;
  }
  if (Error err = runtime_->Start(ctx_); err.Failed()) {
    tray.SetTitle(mStatus_, "Status: failed");
    log::Printf("start failed: %s", err.Text().c_str());
    return;
  }
  if (!adv_) {
    auto adv = d_.startAdvertisement(ctx_, settings_.Port);
    if (adv.Ok()) adv_ = *adv;
  }
  tray.SetTitle(mStartStop_, "Stop Server");
  tray.SetTitle(mStatus_, PortTitle(kRunningFormat));
}

void TrayController::OnToggleBoot() {
  settings_.StartOnBoot = !settings_.StartOnBoot;
  if (!settings_.StartOnBoot) {
    d_.tray->SetChecked(mToggleBoot_, false);
    if (Error err = d_.startMgr->Disable(); err.Failed()) log::Printf("disable startup failed: %s", err.Text().c_str());
  } else {
    d_.tray->SetChecked(mToggleBoot_, true);
    if (Error err = d_.startMgr->Enable(d_.executablePath()); err.Failed())
      log::Printf("enable startup failed: %s", err.Text().c_str());
  }
  // A lost save would bring the old setting back at the next start: it is at least logged.
  if (Error err = d_.store->Save(settings_); err.Failed()) log::Printf("save settings failed: %s", err.Text().c_str());
}

void TrayController::OnOpenSettings() {
  auto path = d_.store->ConfigPath();
  if (!path.Ok()) {
    log::Printf("config path error: %s", path.Error().Text().c_str());
    return;
  }
  std::string folder = sys::DirName(*path);
  log::Printf("opening config dir: %s", folder.c_str());
  d_.openPath(folder);
}

void TrayController::OnQuit() {
  if (adv_) adv_->Close();
  (void)runtime_->Stop();
  cancel_();
  d_.tray->Quit();
}

void TrayController::StatusLoop(std::stop_token stop) {
  TrayFacility& tray = *d_.tray;
  bool externalKnown = false;
  std::unique_ptr<Ticker> ticker = d_.newTicker();
  do {
    if (runtime_->Running()) {
      tray.SetTitle(mStatus_, PortTitle(kRunningFormat));
      tray.SetTitle(mClients_, log::Format("Clients: %lld", static_cast<long long>(runtime_->ActiveConnections())));
      externalKnown = false;
      tray.SetTitle(mStartStop_, "Stop Server");
    } else {
      if (!externalKnown && d_.isPortOpen(settings_.Port)) externalKnown = true;
      if (externalKnown) {
        tray.SetTitle(mStatus_, PortTitle(kOtherInstanceFormat));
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

void TrayController::WaitClickLoopEnded() {
  if (clickThread_.joinable()) clickThread_.join();
}

}  // namespace orvane::app
