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

// The log lines for a settings file that could not be read, and for a port in use.
std::string LoadSettingsFailedText(const std::string& path, const std::string& reason);
std::string PortTakenText(int64_t port, const PortHolder& holder);

// What the controller drives, each behind an interface; all of them must outlive it.
struct TrayDeps {
  TrayFacility* tray = nullptr;
  SettingsStore* store = nullptr;
  startup::Manager* startMgr = nullptr;
  ServerFactory* servers = nullptr;
  TraySystem* system = nullptr;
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

  // The desktop session ended under the program: closes the advertisement (its goodbye) and
  // stops the server, as Quit would, but waits at most a second for a menu command still
  // running and asks nothing of the tray. From any thread; the process ends after it.
  void EndSession();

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
  // One pass of the status loop's titles, under the status lock; whether only a public
  // network blocks phones.
  bool ShowStatus(bool& externalKnown);
  void OnStartStop();
  void StartServer();
  void StopServer();
  // The start's firewall check, then session changes as they come.
  void NoticeLoop(std::stop_token stop);
  void HandleSessionChange(SessionChange change);
  // Reads the firewall policy and shows what it means for phones.
  void RecheckFirewall();
  // Private networks only, or public ones too.
  void OnAllowThroughFirewall(bool alsoPublic);
  // "Status: running on :%d", or the firewall's warning in its place.
  std::string RunningTitle() const;
  void OnToggleBoot();
  // Follows the system's own switch for the login start into the menu's check mark.
  void RefreshBootCheck();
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
         mOpenSettings_ = 0, mQuit_ = 0, mAskNew_ = 0, mForget_ = 0, mAllow_ = 0, mDeny_ = 0, mFirewall_ = 0,
         mFirewallNetwork_ = 0, mFirewallPublic_ = 0;
  // Held while a menu command or a session change is carried out: both change the server
  // and the advertisement.
  std::mutex commandMu_;
  bool quit_ = false;
  // Start on boot is set, but the user turned it off in the system's startup apps: the menu
  // shows it off, and the setting stays, so turning it on there again shows it on here.
  bool bootSwitchedOff_ = false;
  bool stoppedForSession_ = false;  // the server ran when the session was disconnected

  // Held by a status pass, and by what changes what it shows (a stop, a firewall verdict)
  // together with the titles it sets; taken after commandMu_ where both are.
  std::mutex statusMu_;
  std::atomic<bool> firewallBlocks_{false};
  std::atomic<bool> firewallPublicOnly_{false};  // of the block shown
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
