/*
 * Runs the tray menu for a server that phones connect to: it starts and stops the server with its
 * advertisement and shows the state of the server, the firewall and waiting phones. OnReady loads
 * the settings, builds the menu, may start the server, then starts three threads, for clicks, for
 * status passes and for session changes. They read the menu ids without a lock, so the menu must
 * be complete first. Commands and session changes run one at a time under commandMu_. Code that
 * needs statusMu_ as well takes it second; the status pass, which holds it first, only tries for
 * commandMu_.
 */
#include "app/tray_controller.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "config/files.h"
#include "support/log.h"
#include "support/system.h"

namespace orvane::app {

namespace {
constexpr const char* kRunningFormat = "Status: running on :%lld";
constexpr const char* kOtherInstanceFormat = "Status: running on :%lld (other instance)";
constexpr const char* kFirewallBlocksTitle = "Firewall blocks phones";
constexpr const char* kFirewallBlocksPublicTitle = "Firewall blocks phones on this public network";
constexpr const char* kAllowPublicTitle = "Allow phones on public networks?";
constexpr const char* kAllowPublicWarning =
    "Windows treats this network as public, the kind found in cafes, hotels, airports and on guest Wi-Fi.\n\n"
    "Allowing phones here lets every computer on this and any other public network reach Orvane Server, and "
    "any of them that speaks the phone app's language can move the pointer and type on this computer.\n\n"
    "If this is your home or office network, choose No and make the network private instead "
    "(\"Make this network private...\" in the menu).\n\n"
    "Allow phones on public networks?";
// While only a public network blocks, the policy is read again every this many status ticks:
// the user may make the network private in the system's settings, which tells no program.
constexpr int kPublicRecheckTicks = 5;
constexpr const char* kBootSwitchedOffLine = "start on boot is turned off in the system's startup apps";
}  // namespace

// The path is added only when the reason does not name it already: path "/c/s.json" with reason
// "bad json" gives "load settings failed: /c/s.json: bad json; using the defaults", while the
// reason "open /c/s.json: denied" is used as it is. An empty path is left out.
std::string LoadSettingsFailedText(const std::string& path, const std::string& reason) {
  if (path.empty() || reason.find(path) != std::string::npos)
    return "load settings failed: " + reason + "; using the defaults";
  return "load settings failed: " + path + ": " + reason + "; using the defaults";
}

std::string PortTakenText(int64_t port, const PortHolder& holder) {
  const auto p = static_cast<long long>(port);
  switch (holder.kind) {
    case PortHolder::Kind::ThisProgram:
      return log::Format("server already running in another instance on :%lld", p);
    case PortHolder::Kind::OtherProgram:
      if (!holder.process.empty())
        return log::Format("server not started: port %lld is in use by another program (%s)", p, holder.process.c_str());
      return log::Format("server not started: port %lld is in use by another program", p);
    case PortHolder::Kind::Unknown:
      break;
  }
  return log::Format("server not started: port %lld is in use (by another copy of this program or another program)", p);
}

TrayController::TrayController(TrayDeps deps) : d_(std::move(deps)) {}

// The subscription ends first, then each thread is joined before the advertisement and the runtime
// are closed, because the loops use both. After a Quit the Close, Stop and cancel calls here are
// repeats; before OnReady the members are still empty, hence the tests.
TrayController::~TrayController() {
  if (d_.approval && approvalSubscription_ >= 0) d_.approval->Unsubscribe(approvalSubscription_);
  noticeThread_.request_stop();
  if (noticeThread_.joinable()) noticeThread_.join();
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
    auto path = d_.store->ConfigPath();
    log::Line(LoadSettingsFailedText(path.Ok() ? *path : "", loaded.Error().Text()));
    settings_ = Settings{};
  }

  // An approval policy needs a peers store beside it, as d_.peers is used without a test. The
  // saved answers are loaded before the subscription further down, so loading them cannot set off
  // OnApprovalEvent and a save of what was just read.
  if (d_.approval) {
    auto peers = d_.peers->Load();
    if (peers.Failed()) {
      // No file yet is the first start, with nothing to say.
      if (!config::IsNotFound(peers.Error()))
        log::Printf("load peers failed: %s; not asking before new phones", peers.Error().Text().c_str());
    } else {
      d_.approval->Load(peers->AskBeforeNewPhones, peers->Approved);
    }
  }

  bootSwitchedOff_ = settings_.StartOnBoot && d_.startMgr->SwitchedOff();
  if (bootSwitchedOff_) log::Line(kBootSwitchedOffLine);

  TrayFacility& tray = *d_.tray;
  tray.SetTooltip("Orvane Server");
  SetTrayIcon();

  mStatus_ = tray.AddItem("Status: starting", "Current server status");
  mClients_ = tray.AddItem("Clients: 0", "Active client count");
  if (d_.firewall) {
    mFirewall_ = tray.AddItem("Allow phones through the firewall...",
                              "Let phones reach this program (asks for administrator rights)");
    mFirewallNetwork_ = tray.AddItem("Make this network private...", "Open the network's settings");
    mFirewallPublic_ = tray.AddItem("Allow phones on public networks...",
                                    "Let phones reach this program on public networks too (asks for administrator rights)");
    tray.SetVisible(mFirewall_, false);
    tray.SetVisible(mFirewallNetwork_, false);
    tray.SetVisible(mFirewallPublic_, false);
  }
  tray.AddSeparator();
  mStartStop_ = tray.AddItem("Stop Server", "Start or stop server");
  mToggleBoot_ = tray.AddCheckboxItem("Start on boot", "Toggle start at login/boot",
                                      settings_.StartOnBoot && !bootSwitchedOff_);
  if (d_.approval) {
    mAskNew_ = tray.AddCheckboxItem("Ask before a new phone connects", "Ask before a phone not seen before takes control",
                                    d_.approval->Asking());
    mForget_ = tray.AddItem("Forget approved phones", "Ask again for every phone");
    mAllow_ = tray.AddItem("Allow", "Let this phone control the computer");
    mDeny_ = tray.AddItem("Deny", "Refuse this phone for 10 minutes");
    tray.SetVisible(mAllow_, false);
    tray.SetVisible(mDeny_, false);
  }
  if (d_.laserScreens) {
    screenMenu_ = std::make_unique<LaserScreenMenu>(tray, *d_.laserScreens);
    screenMenu_->Build();
  }
  mPermissions_ = tray.AddItem("Permissions: checking", "Open macOS Accessibility permissions");
  mOpenSettings_ = tray.AddItem("Open Settings Folder", "Open app settings folder");
  tray.AddSeparator();
  mQuit_ = tray.AddItem("Quit Orvane", "Stop the server and quit Orvane");
  tray.OnClick([this](ItemId item) { clicks_.Offer(item); });
  // Subscribed only now because the handler retitles mAllow_ and mDeny_, whose ids must be set.
  if (d_.approval) approvalSubscription_ = d_.approval->Subscribe([this](const server::ApprovalEvent& e) { OnApprovalEvent(e); });

  std::tie(ctx_, cancel_) = Context::WithCancel(Context::Background());
  runtime_ = d_.servers->NewRuntime(settings_.Port);

  bool serverStarted = false;
  if (settings_.AutoRun) {
    Error err = runtime_->Start(ctx_);
    if (err.Ok()) {
      serverStarted = true;
    } else if (runtime_->IsAddressInUse(err)) {
      log::Line(PortTakenText(settings_.Port, d_.system->HolderOf(settings_.Port)));
    } else {
      log::Printf("server start failed: %s", err.Text().c_str());
    }
  }
  // With AutoRun off or a failed start there is no advertisement, so phones are not led to a port
  // this copy does not serve. A failed advertisement leaves adv_ empty, and the next StartServer
  // tries again.
  if (serverStarted) {
    auto adv = d_.servers->StartAdvertisement(ctx_, settings_.Port);
    if (adv.Ok()) adv_ = *adv;
  }
  // Not while switched off: Enable would turn the system's switch back on.
  if (settings_.StartOnBoot && !bootSwitchedOff_) (void)d_.startMgr->Enable(d_.system->ExecutablePath());

  clickThread_ = std::jthread([this](std::stop_token stop) { ClickLoop(stop); });
  statusThread_ = std::jthread([this](std::stop_token stop) { StatusLoop(stop); });
  noticeThread_ = std::jthread([this](std::stop_token stop) { NoticeLoop(stop); });
}

void TrayController::SetTrayIcon() {
  auto icon = d_.system->LoadTrayIcon();
  if (icon.Ok()) {
    d_.tray->SetIcon(*icon);
  } else {
    log::Printf("tray icon unavailable: %s", icon.Error().Text().c_str());
  }
}

// Waits for one click at a time among a list fixed at the start. Items of an absent feature keep
// the id 0, so they are left out of the list, and the chain below tests the feature before
// comparing, or a real item with id 0 could be taken for one of them.
void TrayController::ClickLoop(std::stop_token stop) {
  std::vector<ItemId> listened{mStartStop_, mToggleBoot_, mOpenSettings_, mPermissions_, mQuit_};
  if (d_.approval) listened.insert(listened.end(), {mAskNew_, mForget_, mAllow_, mDeny_});
  if (d_.firewall) listened.insert(listened.end(), {mFirewall_, mFirewallNetwork_, mFirewallPublic_});
  if (screenMenu_) {
    const std::vector<ItemId> screens = screenMenu_->Items();
    listened.insert(listened.end(), screens.begin(), screens.end());
  }
  for (;;) {
    auto item = clicks_.Receive(listened, stop);
    if (!item) return;
    std::lock_guard lock(commandMu_);
    if (*item == mStartStop_) {
      OnStartStop();
    } else if (*item == mToggleBoot_) {
      OnToggleBoot();
    } else if (*item == mOpenSettings_) {
      OnOpenSettings();
    } else if (d_.approval && *item == mAskNew_) {
      OnToggleAsk();
    } else if (d_.approval && *item == mForget_) {
      d_.approval->Forget();
    } else if (d_.approval && (*item == mAllow_ || *item == mDeny_)) {
      Decide(*item == mAllow_);
    } else if (d_.firewall && *item == mFirewall_) {
      OnAllowThroughFirewall(false);
    } else if (d_.firewall && *item == mFirewallNetwork_) {
      log::Printf("opening the network's settings");
      d_.firewall->OpenNetworkSettings();
    } else if (d_.firewall && *item == mFirewallPublic_) {
      // Blocks until the user answers, with commandMu_ held: session changes wait in NoticeLoop
      // meanwhile, and EndSession gives up after its second.
      if (d_.firewall->ConfirmWarning(kAllowPublicTitle, kAllowPublicWarning)) {
        OnAllowThroughFirewall(true);
      } else {
        log::Printf("phones not allowed on public networks: the user said no");
      }
    } else if (screenMenu_ && screenMenu_->Click(*item)) {
    } else if (*item == mQuit_) {
      OnQuit();
      return;
    }
    // mPermissions: nothing to do.
  }
}

void TrayController::OnStartStop() {
  // The user's choice replaces whatever a session change left to do.
  stoppedForSession_ = false;
  if (runtime_->Running()) {
    StopServer();
  } else {
    StartServer();
  }
}

void TrayController::StopServer() {
  // The advertisement goes first, so no phone finds a server that is about to stop.
  if (adv_) {
    adv_->Close();
    adv_.reset();
  }
  std::lock_guard lock(statusMu_);
  (void)runtime_->Stop();
  d_.tray->SetTitle(mStartStop_, "Start Server");
  d_.tray->SetTitle(mStatus_, "Status: stopped");
}

void TrayController::StartServer() {
  TrayFacility& tray = *d_.tray;
  // Both callers come here only with this server stopped, so a listener found on the port belongs
  // to someone else and a start would be pointless.
  if (d_.system->IsPortOpen(settings_.Port)) {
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
    auto adv = d_.servers->StartAdvertisement(ctx_, settings_.Port);
    if (adv.Ok()) adv_ = *adv;
  }
  // Comes before the titles because RunningTitle reads the verdict this sets; a block then shows
  // at once instead of after the next pass.
  RecheckFirewall();
  tray.SetTitle(mStartStop_, "Stop Server");
  tray.SetTitle(mStatus_, RunningTitle());
}

void TrayController::OnSessionChange(SessionChange change) {
  {
    std::lock_guard lock(noticeMu_);
    // A notice repeated (a console and a remote one for one switch) changes nothing, and
    // X, Y, X ends as X alone would: at most two changes ever wait.
    const size_t n = sessionChanges_.size();
    if (n >= 1 && sessionChanges_[n - 1] == change) return;
    if (n >= 2 && sessionChanges_[n - 2] == change) {
      sessionChanges_.pop_back();
      return;
    }
    sessionChanges_.push_back(change);
  }
  noticeCv_.notify_all();
}

void TrayController::NoticeLoop(std::stop_token stop) {
  // The start's firewall check runs here, not before the loops start: reading the policy
  // can take a second, and clicks made before the click loop waits are dropped.
  {
    std::lock_guard command(commandMu_);
    if (!quit_) RecheckFirewall();
  }
  std::unique_lock lock(noticeMu_);
  // The flag starts true, so AwaitNoticesHandled cannot take an empty queue for finished work
  // before the first check has run.
  noticeBusy_ = false;
  noticeCv_.notify_all();
  // After a stop request the wait still returns true while changes are queued, so they are handled
  // before the thread ends; false comes only with an empty queue.
  while (noticeCv_.wait(lock, stop, [this] { return !sessionChanges_.empty(); })) {
    const SessionChange change = sessionChanges_.front();
    sessionChanges_.pop_front();
    // Marks a change that has left the queue but is not finished. The lock is let go while it is
    // handled, so OnSessionChange can return at once even if stopping the server takes long.
    noticeBusy_ = true;
    lock.unlock();
    HandleSessionChange(change);
    lock.lock();
    noticeBusy_ = false;
    noticeCv_.notify_all();
  }
}

void TrayController::HandleSessionChange(SessionChange change) {
  std::lock_guard lock(commandMu_);
  if (quit_) return;
  if (change == SessionChange::Disconnected) {
    // A server the user had stopped leaves stoppedForSession_ false, so the reconnect does not
    // start it. A repeated Disconnected also ends here and keeps the flag true from the first.
    if (!runtime_->Running()) return;
    log::Printf("session disconnected: stopping the server and its advertisement");
    stoppedForSession_ = true;
    StopServer();
    return;
  }
  if (!stoppedForSession_) return;
  // Cleared before the start, so a start that fails is not tried again at the next Connected.
  stoppedForSession_ = false;
  log::Printf("session connected again: starting the server");
  StartServer();
}

bool TrayController::AwaitNoticesHandled(std::chrono::milliseconds limit) {
  std::unique_lock lock(noticeMu_);
  return noticeCv_.wait_for(lock, limit, [this] { return sessionChanges_.empty() && !noticeBusy_; });
}

std::string TrayController::RunningTitle() const {
  if (!firewallBlocks_) return PortTitle(kRunningFormat);
  return firewallPublicOnly_ ? kFirewallBlocksPublicTitle : kFirewallBlocksTitle;
}

// Callers hold commandMu_, which guards firewallReason_ and firewallUnreadableLogged_, and must
// not hold statusMu_, which is taken below. The policy is read before that lock because reading
// can be slow and would hold up the status titles.
void TrayController::RecheckFirewall() {
  if (!d_.firewall) return;
  auto policy = d_.firewall->Read();
  bool blocks = false, publicOnly = false, rulesHelp = true;
  std::string reason;
  if (policy.Failed()) {
    // Unknown is shown as nothing: a block is never claimed on a failure.
    if (!firewallUnreadableLogged_)
      log::Printf("firewall policy could not be read: %s; not checked", policy.Error().Text().c_str());
    firewallUnreadableLogged_ = true;
  } else {
    FirewallCheck check = CheckFirewall(*policy, d_.system->ExecutablePath(), settings_.Port);
    blocks = check.verdict != FirewallVerdict::Open;
    publicOnly = check.publicOnly;
    rulesHelp = check.rulesHelp;
    reason = std::move(check.reason);
  }
  // firewallReason_ still holds the previous check's reason here, so rechecks that find the same
  // block log it once. It must be replaced only after this comparison.
  if (blocks && reason != firewallReason_) log::Printf("WARNING: firewall blocks phones: %s", reason.c_str());
  if (!blocks && firewallBlocks_) log::Printf("firewall lets phones in");
  firewallReason_ = reason;
  std::lock_guard lock(statusMu_);
  firewallBlocks_ = blocks;
  firewallPublicOnly_ = publicOnly;
  // Rules for private networks change nothing while only a public one blocks, and no rule
  // does where every incoming connection is blocked.
  d_.tray->SetVisible(mFirewall_, blocks && !publicOnly && rulesHelp);
  // Example: a block on a public network only, where rules help, shows this item and the public
  // one but not mFirewall_; with rulesHelp false just this one is left. A block that is not public
  // only shows at most mFirewall_.
  d_.tray->SetVisible(mFirewallNetwork_, blocks && publicOnly);
  d_.tray->SetVisible(mFirewallPublic_, blocks && publicOnly && rulesHelp);
  if (runtime_->Running()) d_.tray->SetTitle(mStatus_, RunningTitle());
}

void TrayController::OnAllowThroughFirewall(bool alsoPublic) {
  log::Printf(alsoPublic ? "ACTION: asking for administrator rights to let phones through the firewall on public networks"
                         : "ACTION: asking for administrator rights to let phones through the firewall");
  if (Error err = d_.firewall->AllowPhones(d_.system->ExecutablePath(), settings_.Port, alsoPublic); err.Failed())
    log::Printf("firewall change failed: %s", err.Text().c_str());
  // The policy is read again even after a failure: the change may have been made although the wait
  // for it ran out, and the menu should show what holds now.
  RecheckFirewall();
}

// With the setting on and the entry switched off, the inner test is false, so the click gives
// true: the setting stays on and Enable runs. With the setting on and nothing switched off it
// gives false and Disable runs.
void TrayController::OnToggleBoot() {
  // From what the menu shows: a click on a switched-off entry turns it on everywhere.
  settings_.StartOnBoot = !(settings_.StartOnBoot && !bootSwitchedOff_);
  bootSwitchedOff_ = false;
  if (!settings_.StartOnBoot) {
    d_.tray->SetChecked(mToggleBoot_, false);
    if (Error err = d_.startMgr->Disable(); err.Failed()) log::Printf("disable startup failed: %s", err.Text().c_str());
  } else {
    d_.tray->SetChecked(mToggleBoot_, true);
    if (Error err = d_.startMgr->Enable(d_.system->ExecutablePath()); err.Failed())
      log::Printf("enable startup failed: %s", err.Text().c_str());
  }
  // A lost save would bring the old setting back at the next start: it is at least logged.
  if (Error err = d_.store->Save(settings_); err.Failed()) log::Printf("save settings failed: %s", err.Text().c_str());
}

// The waiting list is copied before the change, so each phone waiting at the click has its
// question withdrawn whatever SetAsking does with the list. Saving is left to the AskingChanged
// event.
void TrayController::OnToggleAsk() {
  const bool asking = !d_.approval->Asking();
  const std::vector<std::string> waiting = d_.approval->Waiting();
  d_.tray->SetChecked(mAskNew_, asking);
  d_.approval->SetAsking(asking);
  if (d_.question)
    for (const auto& address : waiting) d_.question->Withdraw(address);
}

void TrayController::OnApprovalEvent(const server::ApprovalEvent& event) {
  using Kind = server::ApprovalEvent::Kind;
  switch (event.kind) {
    case Kind::Asked:
      if (d_.question) {
        d_.question->Ask(event.address, [this, address = event.address](bool allow) {
          // A question decided from the menu meanwhile may still answer: only a waiting
          // address is decided.
          const auto waiting = d_.approval->Waiting();
          if (std::find(waiting.begin(), waiting.end(), address) == waiting.end()) return;
          if (allow) {
            d_.approval->Allow(address);
          } else {
            d_.approval->Deny(address);
          }
        });
      }
      break;
    case Kind::Allowed:
    case Kind::Denied:
      if (d_.question) d_.question->Withdraw(event.address);
      SavePeers();
      break;
    case Kind::Withdrawn:
      if (d_.question) d_.question->Withdraw(event.address);
      break;
    case Kind::Forgotten:
    case Kind::AskingChanged:
      SavePeers();
      break;
  }
  ShowWaitingDecision();
}

// One phone is offered at a time; the others stay in the policy's list until an event shows the
// next one at the front. decisionMu_ guards shownAddress_, which Decide reads from the click
// thread.
void TrayController::ShowWaitingDecision() {
  const auto waiting = d_.approval->Waiting();
  std::lock_guard lock(decisionMu_);
  TrayFacility& tray = *d_.tray;
  if (waiting.empty()) {
    shownAddress_.clear();
    tray.SetVisible(mAllow_, false);
    tray.SetVisible(mDeny_, false);
    return;
  }
  shownAddress_ = waiting.front();
  tray.SetTitle(mAllow_, "Allow " + shownAddress_);
  tray.SetTitle(mDeny_, "Deny " + shownAddress_);
  tray.SetVisible(mAllow_, true);
  tray.SetVisible(mDeny_, true);
}

// Acts on the address the menu named, not on the list's first, which may have changed since. The
// address is copied and the lock released before the policy is told, because the resulting event
// leads to ShowWaitingDecision, which takes the same lock. An empty address means the items were
// hidden after the click, which then does nothing.
void TrayController::Decide(bool allow) {
  std::string address;
  {
    std::lock_guard lock(decisionMu_);
    address = shownAddress_;
  }
  if (address.empty()) return;
  if (allow) {
    d_.approval->Allow(address);
  } else {
    d_.approval->Deny(address);
  }
}

void TrayController::SavePeers() {
  const Peers peers{.AskBeforeNewPhones = d_.approval->Asking(), .Approved = d_.approval->Approved()};
  if (Error err = d_.peers->Save(peers); err.Failed()) log::Printf("save peers failed: %s", err.Text().c_str());
}

void TrayController::OnOpenSettings() {
  auto path = d_.store->ConfigPath();
  if (!path.Ok()) {
    log::Printf("config path error: %s", path.Error().Text().c_str());
    return;
  }
  std::string folder = sys::DirName(*path);
  log::Printf("opening config dir: %s", folder.c_str());
  d_.system->OpenPath(folder);
}

// Runs on the click thread with commandMu_ held. Once quit_ is set, session changes and rechecks
// that get the lock later do nothing, so none starts the server again. The tray is told last, when
// the server and its advertisement are already down.
void TrayController::OnQuit() {
  quit_ = true;
  if (adv_) adv_->Close();
  (void)runtime_->Stop();
  cancel_();
  d_.tray->Quit();
}

void TrayController::EndSession() {
  // Tried for a second at most: a command stuck behind a thread that never returns must not
  // keep the process from ending.
  std::unique_lock lock(commandMu_, std::defer_lock);
  // 100 tries with 10 ms between them make about a second; a free lock is taken at the first try
  // without sleeping.
  for (int tries = 0; tries < 100 && !lock.try_lock(); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!lock.owns_lock()) {
    log::Line("a menu command is still running: ending without the advertisement's goodbye");
    return;
  }
  if (quit_ || !runtime_) return;
  quit_ = true;
  if (adv_) adv_->Close();
  (void)runtime_->Stop();
}

void TrayController::StatusLoop(std::stop_token stop) {
  // Kept across passes: once another listener is found, the port is not probed again until this
  // server has run.
  bool externalKnown = false;
  // Counts the passes that saw a public-only block: four go by, the fifth reads the policy, then
  // the tenth. It is not reset when the block ends.
  int publicTicks = 0;
  std::unique_ptr<Ticker> ticker = d_.system->NewTicker();
  do {
    const bool publicOnly = ShowStatus(externalKnown);
    // Outside the status lock, which the check takes for its titles; the command lock first,
    // as everywhere.
    if (publicOnly && ++publicTicks % kPublicRecheckTicks == 0) {
      // Only tried, so a long command does not hold up the status titles; a missed turn comes
      // again five counted passes later.
      std::unique_lock command(commandMu_, std::try_to_lock);
      if (command.owns_lock() && !quit_) RecheckFirewall();
    }
  } while (ticker->Wait(stop));
}

bool TrayController::ShowStatus(bool& externalKnown) {
  TrayFacility& tray = *d_.tray;
  // Under the status lock: a stop or a firewall check that sets the status between this
  // pass's look and its titles would otherwise be overwritten with what came before.
  std::lock_guard lock(statusMu_);
  if (runtime_->Running()) {
    tray.SetTitle(mStatus_, RunningTitle());
    tray.SetTitle(mClients_, log::Format("Clients: %lld", static_cast<long long>(runtime_->ActiveConnections())));
    externalKnown = false;
    tray.SetTitle(mStartStop_, "Stop Server");
  } else {
    if (!externalKnown && d_.system->IsPortOpen(settings_.Port)) externalKnown = true;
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
  RefreshBootCheck();
  return firewallPublicOnly_;
}

// Called with statusMu_ held, while commands take statusMu_ after commandMu_: waiting for
// commandMu_ here could leave two threads waiting for each other, so it is only tried.
void TrayController::RefreshBootCheck() {
  // A command under way may change the setting; the next tick looks again.
  std::unique_lock lock(commandMu_, std::try_to_lock);
  if (!lock.owns_lock() || !settings_.StartOnBoot) return;
  const bool off = d_.startMgr->SwitchedOff();
  if (off == bootSwitchedOff_) return;
  bootSwitchedOff_ = off;
  d_.tray->SetChecked(mToggleBoot_, !off);
  if (off) log::Line(kBootSwitchedOffLine);
}

// Returns only after Quit or a stop request has ended the loop. Joining makes the thread no longer
// joinable, so the destructor's own test then skips it.
void TrayController::WaitClickLoopEnded() {
  if (clickThread_.joinable()) clickThread_.join();
}

}  // namespace orvane::app
