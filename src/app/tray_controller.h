#pragma once
// The tray controller: builds the menu once the icon exists, starts the server and its
// advertisement as the settings say, then runs two loops: the click loop carries out menu
// commands one at a time, the status loop rewrites the status lines at once and on every
// tick.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "app/click_channel.h"
#include "app/firewall.h"
#include "app/laser_screen_menu.h"
#include "app/services.h"
#include "app/ticker.h"
#include "app/tray_facility.h"
#include "server/approval.h"
#include "startup/startup.h"

namespace orvane::app {

struct TrayDeps {
  TrayFacility* tray = nullptr;
  SettingsStore* store = nullptr;
  startup::Manager* startMgr = nullptr;
  RuntimeFactory newRuntime;
  AdvertiseFunc startAdvertisement;
  std::function<bool(int64_t port)> isPortOpen;
  std::function<void(const std::string& folder)> openPath;
  std::function<std::string()> executablePath;
  std::function<Result<std::string>()> loadTrayIcon;
  std::function<std::unique_ptr<Ticker>()> newTicker;
  // Asking before a new phone connects: the policy the server consults, where its state is
  // kept, and the platform's question (may be null: the menu's items alone then ask).
  server::ApprovalPolicy* approval = nullptr;
  PeersStore* peers = nullptr;
  PhoneQuestion* question = nullptr;
  // The system firewall, checked at start and whenever the server starts (may be null: no
  // check and no firewall item).
  Firewall* firewall = nullptr;
  // The laser dot's monitors (may be null: no "Laser screen" submenu).
  LaserScreens* laserScreens = nullptr;
};

// The program's own session as the system reports it: another user took the computer over
// (fast user switching, a remote desktop ended), or the session has the screen again.
enum class SessionChange { Disconnected, Connected };

class TrayController {
 public:
  explicit TrayController(TrayDeps deps);
  // Stops both loops and waits for them, then closes the advertisement and stops the server
  // if Quit has not (the facility's loop can also end without it, at a second signal).
  ~TrayController();
  TrayController(const TrayController&) = delete;
  TrayController& operator=(const TrayController&) = delete;

  // The tray facility's ready callback. Returns once the two loops are started.
  void OnReady();

  // From any thread; returns at once. A disconnected session gives up the port and the
  // advertisement as "Stop Server" would, so another user's copy can serve phones; when it
  // is connected again the server starts again if it ran before.
  void OnSessionChange(SessionChange change);

  // For tests: the channel the click handler offers clicks to, and the click loop's end.
  ClickChannel& Clicks() { return clicks_; }
  void WaitClickLoopEnded();
  // For tests: waits until the start's firewall check and every session change handed over
  // have been carried out.
  bool AwaitNoticesHandled(std::chrono::milliseconds limit);

 private:
  void SetTrayIcon();
  void ClickLoop(std::stop_token stop);
  void StatusLoop(std::stop_token stop);
  void OnStartStop();
  void StartServer();
  void StopServer();
  // The start's firewall check, then session changes as they come.
  void NoticeLoop(std::stop_token stop);
  void HandleSessionChange(SessionChange change);
  // Reads the firewall policy and shows what it means for phones.
  void RecheckFirewall();
  void OnAllowThroughFirewall();
  // "Status: running on :%d", or the firewall's warning in its place.
  std::string RunningTitle() const;
  void OnToggleBoot();
  void OnOpenSettings();
  void OnQuit();
  void OnToggleAsk();
  void OnApprovalEvent(const server::ApprovalEvent& event);
  // Shows "Allow ADDRESS" / "Deny ADDRESS" for the oldest waiting address, or hides them.
  void ShowWaitingDecision();
  void Decide(bool allow);
  void SavePeers();
  std::string PortTitle(const char* format) const;

  TrayDeps d_;
  Settings settings_;
  std::unique_ptr<ServerRuntime> runtime_;
  std::shared_ptr<Advertisement> adv_;
  Context ctx_ = Context::Background();
  CancelFunc cancel_;

  ItemId mStatus_ = 0, mClients_ = 0, mStartStop_ = 0, mToggleBoot_ = 0, mPermissions_ = 0,
         mOpenSettings_ = 0, mQuit_ = 0, mAskNew_ = 0, mForget_ = 0, mAllow_ = 0, mDeny_ = 0, mFirewall_ = 0;
  // Held while a menu command or a session change is carried out: both change the server
  // and the advertisement.
  std::mutex commandMu_;
  bool quit_ = false;
  bool stoppedForSession_ = false;  // the server ran when the session was disconnected

  std::atomic<bool> firewallBlocks_{false};
  std::string firewallReason_;       // of the last warning logged
  bool firewallUnreadableLogged_ = false;

  std::mutex noticeMu_;
  std::condition_variable_any noticeCv_;
  std::deque<SessionChange> sessionChanges_;
  bool noticeBusy_ = true;  // until the start's firewall check is done
  std::mutex decisionMu_;
  std::string shownAddress_;  // the address the Allow and Deny items name, if shown
  int approvalSubscription_ = -1;

  std::unique_ptr<LaserScreenMenu> screenMenu_;

  ClickChannel clicks_;
  std::jthread clickThread_;
  std::jthread statusThread_;
  std::jthread noticeThread_;
};

}  // namespace orvane::app
