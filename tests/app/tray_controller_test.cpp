/*
 * Runs a TrayController against fakes and checks what the user sees, what is logged and in which
 * order the outside world is called, the last through one shared event list. TrayControllerTest
 * plays the server factory and the operating system itself; a test sets its fields, then Ready()
 * builds the controller and waits for the first status pass. Clicks, ticks and session notices are
 * handled on the controller's own loops, so each is followed by a wait before anything is checked.
 * The firewall and approval fixtures add their fakes to the same dependencies before the
 * controller is built.
 */
#include "app/tray_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "fakes.h"
#include "support/log.h"

namespace orvane::app {
namespace {

using testing::Events;
using testing::FakeRuntime;
using testing::FakeTickerControl;
using testing::FakeTray;
using testing::FakeStore;
using testing::FakeManager;
using testing::FakeAdvertisement;
using testing::kLimit;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Holds the port probe until the test lets it go.
struct ProbeGate {
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false, released = false;
  void Enter() {  // in the probe
    std::unique_lock lock(mu);
    entered = true;
    cv.notify_all();
    // The predicate covers a release that came before the wait as well as a spurious wakeup. There
    // is no time limit here, so a test that closes the gate has to call Release, or the
    // controller's thread stays in the probe.
    cv.wait(lock, [&] { return released; });
  }
  bool AwaitEntered() {
    std::unique_lock lock(mu);
    // Gives up after kLimit and returns false, so a probe that never comes fails the test instead
    // of hanging it.
    return cv.wait_for(lock, kLimit, [&] { return entered; });
  }
  void Release() {
    std::lock_guard lock(mu);
    // Stays true, so later calls to Enter pass straight through.
    released = true;
    cv.notify_all();
  }
};

// The fixture is the controller's server factory and operating system: its fields say what
// they answer, and they record themselves in the event list.
class TrayControllerTest : public ::testing::Test, public ServerFactory, public TraySystem {
 protected:
  TrayControllerTest() {
    // The defaults have AutoRun on and port 8765, so a test that sets nothing starts with a
    // running server. Firewall and approval stay unset here, and the menu then has no items for
    // them.
    store.load = Settings{};
    deps.tray = &tray;
    deps.store = &store;
    deps.startMgr = &mgr;
    deps.servers = this;
    deps.system = this;
  }

  std::unique_ptr<ServerRuntime> NewRuntime(int64_t port) override {
    ev.Add("runtime.new " + std::to_string(port));
    auto r = std::make_unique<FakeRuntime>(ev);
    // Copied when the runtime is made, so a test has to fill startErrors before Ready(). Each
    // Start uses up one entry, and once they are gone it succeeds.
    r->startErrors = startErrors;
    // The controller owns the runtime. This pointer is for looking into it and holds only until
    // the controller is destroyed or a new runtime is made.
    runtime = r.get();
    return r;
  }
  Result<std::shared_ptr<Advertisement>> StartAdvertisement(const Context&, int64_t port) override {
    // Counted before the failure check, so a failed attempt uses up a number too: after a failed
    // adv1 the next one is adv2.
    int n = ++advStarts;
    ev.Add("adv" + std::to_string(n) + ".start " + std::to_string(port));
    if (advFails) return Error::Of("no responder");
    return std::shared_ptr<Advertisement>(std::make_shared<FakeAdvertisement>(ev, n));
  }
  bool IsPortOpen(int64_t port) override {
    ev.Add("probe " + std::to_string(port));
    // The event is recorded before the gate, so a held probe already shows in the list. The
    // pointer is read once, which lets a test clear probeGate while one probe is held and so keep
    // later probes from stopping there.
    if (ProbeGate* g = probeGate.load()) g->Enter();
    return portAnswers.load();
  }
  PortHolder HolderOf(int64_t) override { return holder; }
  void OpenPath(const std::string& folder) override { ev.Add("open " + folder); }
  std::string ExecutablePath() override { return "C:\\Program Files\\Orvane\\orvane-tray.exe"; }
  Result<std::string> LoadTrayIcon() override {
    if (iconMissing) return Error::Of("checked 4 icon paths");
    return std::string("ICO");
  }
  std::unique_ptr<Ticker> NewTicker() override { return std::make_unique<FakeTickerControl::FakeTicker>(ticks); }

  // Runs onReady and waits for the status loop's first pass.
  void Ready() {
    // The ticker control outlives the controllers, and tests that loop over cases build several.
    // Counting from the present number keeps an earlier controller's passes from being taken for
    // the new one's.
    int before = ticks.Passes();
    ctrl = std::make_unique<TrayController>(deps);
    ctrl->OnReady();
    ASSERT_TRUE(ticks.AwaitPasses(before + 1));
  }
  // Clicks once the click loop waits, then waits until it has handled the click.
  void Click(const std::string& item) {
    ASSERT_TRUE(ctrl->Clicks().AwaitReceiver(kLimit));
    // Items are looked up by the title they were created with, not the one they show. "Stop
    // Server" therefore names the start and stop item even while it reads "Start Server".
    tray.Click(tray.Id(item));
    ASSERT_TRUE(ctrl->Clicks().AwaitReceiver(kLimit));
  }
  std::vector<std::string> Titles() {
    return {tray.Title("Status: starting"), tray.Title("Clients: 0"), tray.Title("Stop Server"),
            tray.Title("Permissions: checking")};
  }
  std::vector<std::string> EventList() { return ev.List(); }

  log::Capture logs;
  testing::Events ev;
  FakeTray tray{ev};
  FakeStore store{ev};
  FakeManager mgr{ev};
  FakeTickerControl ticks;
  FakeRuntime* runtime = nullptr;
  std::vector<Error> startErrors;
  // Atomic, like probeGate below, because tests change it while the controller's threads may be
  // probing.
  std::atomic<bool> portAnswers{false};
  std::atomic<ProbeGate*> probeGate{nullptr};
  bool advFails = false, iconMissing = false;
  int advStarts = 0;
  PortHolder holder;  // who holds the port: not known unless a test says
  TrayDeps deps;
  // Declared last and so destroyed first, while the fakes above that its loops use still exist.
  std::unique_ptr<TrayController> ctrl;
};

// These three lists are the titles after a full status pass, in the order of Titles(). Right after
// a click some lines can still differ, because the client count is refreshed by the pass and not
// by the click.
const std::vector<std::string> kStopped{"Status: stopped", "Clients: 0", "Start Server", "Permissions: ready"};
const std::vector<std::string> kRunning{"Status: running on :8765", "Clients: 0", "Stop Server",
                                        "Permissions: ready"};
const std::vector<std::string> kOther{"Status: running on :8765 (other instance)", "Clients: n/a",
                                      "Server Already Running", "Permissions: ready"};

TEST_F(TrayControllerTest, BuildsTheMenuThenAutoRunOffShowsStopped) {
  store.load = Settings{.StartOnBoot = false, .AutoRun = false, .Port = 8765};
  Ready();
  EXPECT_EQ(tray.tooltip, "Orvane Server");
  EXPECT_EQ(tray.icon, "ICO");
  EXPECT_THAT(tray.layout, ElementsAre("Status: starting", "Clients: 0", "---", "Stop Server", "Start on boot",
                                       "Permissions: checking", "Open Settings Folder", "---", "Quit Orvane"));
  EXPECT_EQ(tray.items.at(tray.Id("Permissions: checking")).tooltip, "Open macOS Accessibility permissions");
  EXPECT_TRUE(tray.items.at(tray.Id("Start on boot")).checkbox);
  EXPECT_FALSE(tray.Checked("Start on boot"));
  EXPECT_EQ(Titles(), kStopped);
  // The runtime is created even though it is not started. The probe belongs to the first status
  // pass, which has to tell a stopped server from a port that another instance is serving.
  EXPECT_THAT(EventList(), ElementsAre("runtime.new 8765", "probe 8765"));  // no start, no advertisement
}

TEST_F(TrayControllerTest, AutoRunStartsServerThenAdvertisementAndCountsClients) {
  store.load = Settings{.StartOnBoot = false, .AutoRun = true, .Port = 9000};
  Ready();
  // No probe follows: while its own server runs, the status pass has no need to ask about the
  // port.
  EXPECT_THAT(EventList(), ElementsAre("runtime.new 9000", "runtime.start", "adv1.start 9000"));
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Status: running on :9000", "Clients: 0", "Stop Server",
                                                 "Permissions: ready"}));
  runtime->active = 3;
  ASSERT_TRUE(ticks.Tick());
  EXPECT_EQ(tray.Title("Clients: 0"), "Clients: 3");
}

TEST_F(TrayControllerTest, FailedAdvertisementLeavesServerRunningAndIsRetriedAfterStopStart) {
  advFails = true;
  Ready();
  EXPECT_EQ(Titles(), kRunning);
  Click("Stop Server");  // stop: there is no advertisement to close
  advFails = false;
  Click("Stop Server");  // start again
  // Stopping closes no advertisement because none was made. The only probe is the one the start
  // click makes, since no tick has run in between.
  EXPECT_THAT(EventList(), ElementsAre("runtime.new 8765", "runtime.start", "adv1.start 8765", "runtime.stop",
                                    "probe 8765", "runtime.start", "adv2.start 8765"));
}

TEST(TrayMessages, SayWhatHappened) {
  // An empty program name drops the brackets, and a default PortHolder leaves both possibilities
  // open in the text. For settings errors the path is put in front unless it is empty or the error
  // already names it, as in "open /h/s.json: permission denied", where it would otherwise appear
  // twice.
  struct Case {
    std::string got, want;
  } cases[] = {
      {PortTakenText(8765, {PortHolder::Kind::ThisProgram, ""}), "server already running in another instance on :8765"},
      {PortTakenText(8765, {PortHolder::Kind::OtherProgram, "nginx (pid 812)"}),
       "server not started: port 8765 is in use by another program (nginx (pid 812))"},
      {PortTakenText(8765, {PortHolder::Kind::OtherProgram, ""}), "server not started: port 8765 is in use by another program"},
      {PortTakenText(8765, {}),
       "server not started: port 8765 is in use (by another copy of this program or another program)"},
      {LoadSettingsFailedText("/h/.config/orvane/settings.json", "unexpected end of input, expected ',' or '}'"),
       "load settings failed: /h/.config/orvane/settings.json: unexpected end of input, expected ',' or '}'; using the "
       "defaults"},
      {LoadSettingsFailedText("/h/s.json", "open /h/s.json: permission denied"),
       "load settings failed: open /h/s.json: permission denied; using the defaults"},
      {LoadSettingsFailedText("", "$XDG_CONFIG_HOME and $HOME are not defined"),
       "load settings failed: $XDG_CONFIG_HOME and $HOME are not defined; using the defaults"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST_F(TrayControllerTest, AnotherProgramOnThePortIsNamed) {
  // A failed start together with a port that answers is what counts as a taken port; only then
  // does the holder matter for the message.
  startErrors = {Error::Of("address in use")};
  portAnswers = true;
  holder = PortHolder{PortHolder::Kind::OtherProgram, "nginx (pid 812)"};
  Ready();
  EXPECT_TRUE(logs.Contains("server not started: port 8765 is in use by another program (nginx (pid 812))"));
  EXPECT_EQ(Titles(), kOther);  // the menu's titles stay as they were
}

TEST_F(TrayControllerTest, PortTakenAtStartIsStickyUntilAStartFromTheMenu) {
  startErrors = {Error::Of("address in use")};
  portAnswers = true;
  holder = PortHolder{PortHolder::Kind::ThisProgram, ""};
  Ready();
  EXPECT_TRUE(logs.Contains("server already running in another instance on :8765"));
  EXPECT_EQ(Titles(), kOther);

  // The taken state is kept and not worked out again on each tick, so the port becoming free
  // changes nothing by itself. The event list after the tick still holds the single probe made
  // when the start failed.
  portAnswers = false;  // the other program exits; the menu keeps reporting it
  ASSERT_TRUE(ticks.Tick());
  EXPECT_EQ(Titles(), kOther);
  EXPECT_THAT(EventList(), ElementsAre("runtime.new 8765", "runtime.start", "probe 8765"));  // no second probe

  // The one start error was used up at launch, so this start succeeds. The advertisement is number
  // 1 because the failed start never reached that step.
  Click("Stop Server");  // probes afresh, starts, advertises
  EXPECT_EQ(tray.Title("Status: starting"), "Status: running on :8765");
  EXPECT_EQ(tray.Title("Stop Server"), "Stop Server");
  ASSERT_TRUE(ticks.Tick());
  EXPECT_EQ(Titles(), kRunning);
  EXPECT_THAT(EventList(), ElementsAre("runtime.new 8765", "runtime.start", "probe 8765", "probe 8765",
                                    "runtime.start", "adv1.start 8765"));
}

TEST_F(TrayControllerTest, OtherStartFailureAtStartIsLoggedAsSuch) {
  // Here nothing answers on the port, so the failure is reported with its own text and not as a
  // taken port. The server is not advertised either, and the next status pass shows it as stopped.
  startErrors = {Error::Of("permission denied")};
  Ready();
  EXPECT_TRUE(logs.Contains("server start failed: permission denied"));
  EXPECT_EQ(Titles(), kStopped);
  EXPECT_EQ(advStarts, 0);
}

TEST_F(TrayControllerTest, StopClosesAdvertisementFirstAndStartMakesANewOne) {
  Ready();
  ev.Clear();
  Click("Stop Server");
  // The advertisement goes first, so the network no longer announces the server by the time it
  // stops.
  EXPECT_THAT(EventList(), ElementsAre("adv1.close", "runtime.stop"));
  EXPECT_EQ(tray.Title("Stop Server"), "Start Server");
  EXPECT_EQ(tray.Title("Status: starting"), "Status: stopped");

  ev.Clear();
  Click("Stop Server");
  // The closed advertisement is not used again; a start from the menu probes, starts the same
  // runtime and makes advertisement 2.
  EXPECT_THAT(EventList(), ElementsAre("probe 8765", "runtime.start", "adv2.start 8765"));
  EXPECT_EQ(tray.Title("Stop Server"), "Stop Server");
  EXPECT_EQ(tray.Title("Status: starting"), "Status: running on :8765");
}

TEST_F(TrayControllerTest, StartFromMenu) {
  // Each case is checked twice, after the click and after one more status pass. With the port
  // taken, the click probes and does not start, yet "Clients: 0" stays until the pass probes again
  // and shows "n/a". After a failed start "Status: failed" lasts until the pass, which finds the
  // port silent and shows "stopped".
  struct Case {
    const char* name;
    bool portAnswers;
    Error startError;
    std::vector<std::string> titlesAfterClick, titlesAfterTick, events;
    const char* logLine;
  } cases[] = {
      {"port taken: no start attempt",
       true,
       {},
       {"Status: running on :8765 (other instance)", "Clients: 0", "Server Already Running", "Permissions: ready"},
       kOther,
       {"probe 8765", "probe 8765"},
       nullptr},
      {"start fails: failed for one pass",
       false,
       Error::Of("listen: boom"),
       {"Status: failed", "Clients: 0", "Start Server", "Permissions: ready"},
       kStopped,
       {"probe 8765", "runtime.start", "probe 8765"},
       "start failed: listen: boom"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ev.Clear();
    logs.Clear();
    startErrors = {c.startError};
    store.load = Settings{.StartOnBoot = false, .AutoRun = false, .Port = 8765};
    // The port has to be silent during Ready(), otherwise the first pass would already show the
    // other instance and the case would not begin from kStopped.
    portAnswers = false;
    Ready();
    ASSERT_EQ(Titles(), kStopped);
    ev.Clear();
    portAnswers = c.portAnswers;  // another program takes the port after the first pass
    Click("Stop Server");
    EXPECT_EQ(Titles(), c.titlesAfterClick);
    ASSERT_TRUE(ticks.Tick());
    EXPECT_EQ(Titles(), c.titlesAfterTick);
    EXPECT_EQ(EventList(), c.events);
    if (c.logLine) {
      EXPECT_TRUE(logs.Contains(c.logLine));
    }
    // Ends this controller's loops before the next case. Assigning a new controller in Ready()
    // would build it while the old one was still alive on the same fakes.
    ctrl.reset();
  }
}

TEST_F(TrayControllerTest, StartOnBootToggleWritesRunValueAndSaves) {
  // An empty Error means success. The second case makes all three calls fail and still expects the
  // same events as the first: a failed enable or disable is logged but neither skips the save nor
  // takes back the check mark.
  struct Case {
    Error enableError, disableError, saveError;
    std::vector<std::string> logLines;
  } cases[] = {
      {{}, {}, {}, {}},
      {Error::Of("access is denied"), Error::Of("the system cannot find the file specified"),
       Error::Of("rename settings.json: sharing violation"),
       {"enable startup failed: access is denied", "disable startup failed: the system cannot find the file specified",
        "save settings failed: rename settings.json: sharing violation"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.enableError.Text());
    mgr.enableError = c.enableError;
    mgr.disableError = c.disableError;
    store.saveError = c.saveError;
    logs.Clear();
    store.load = Settings{.StartOnBoot = false, .AutoRun = false, .Port = 8765};
    Ready();
    ev.Clear();
    Click("Start on boot");
    EXPECT_TRUE(tray.Checked("Start on boot"));  // kept even when the registry call failed
    Click("Start on boot");
    EXPECT_FALSE(tray.Checked("Start on boot"));
    EXPECT_THAT(EventList(), ElementsAre("enable C:\\Program Files\\Orvane\\orvane-tray.exe",
                                      "save boot=1 auto=0 port=8765", "disable", "save boot=0 auto=0 port=8765"));
    for (auto& line : c.logLines) EXPECT_TRUE(logs.Contains(line)) << line;
    ctrl.reset();
  }
}

TEST_F(TrayControllerTest, DamagedSettingsUseDefaultsUntilTheFirstSave) {
  store.load = Error::Of("invalid json: unexpected end");
  Ready();
  EXPECT_TRUE(logs.Contains(
      "load settings failed: /home/u/.config/orvane/settings.json: invalid json: unexpected end; using the defaults"));
  EXPECT_EQ(Titles(), kRunning);  // defaults: AutoRun on 8765
  // Loading alone writes nothing, so the damaged file stays as it is until the user changes a
  // setting. The save after the click then writes the defaults with only boot changed: boot=1
  // auto=1 port=8765.
  EXPECT_THAT(EventList(), Not(Contains(HasSubstr("save"))));
  Click("Start on boot");
  EXPECT_THAT(EventList(), Contains("save boot=1 auto=1 port=8765"));
}

TEST_F(TrayControllerTest, StartOnBootSetRewritesRunValueAtStart) {
  store.load = Settings{.StartOnBoot = true, .AutoRun = false, .Port = 8765};
  mgr.enableError = Error::Of("access is denied");  // ignored, not logged
  Ready();
  EXPECT_TRUE(tray.Checked("Start on boot"));
  // With the setting on, each start registers the current executable path again, before the first
  // status pass.
  EXPECT_THAT(EventList(), ElementsAre("runtime.new 8765", "enable C:\\Program Files\\Orvane\\orvane-tray.exe",
                                    "probe 8765"));
  EXPECT_THAT(logs.Messages(), Not(Contains(HasSubstr("startup failed"))));
}

// Turned off in the system's startup apps (Task Manager, Settings): the menu shows it off
// and the start leaves the system's switch alone; a click turns it on everywhere.
TEST_F(TrayControllerTest, StartOnBootSwitchedOffByTheSystemShowsOffUntilClicked) {
  store.load = Settings{.StartOnBoot = true, .AutoRun = false, .Port = 8765};
  mgr.switchedOff = true;
  Ready();
  EXPECT_FALSE(tray.Checked("Start on boot"));
  EXPECT_THAT(EventList(), Not(Contains(HasSubstr("enable"))));
  EXPECT_TRUE(logs.Contains("start on boot is turned off in the system's startup apps"));
  ev.Clear();
  Click("Start on boot");
  // The fake does not change this flag itself. Left on, the next tick would read the switch as off
  // and clear the mark again.
  mgr.switchedOff = false;  // as Enable leaves it
  EXPECT_TRUE(tray.Checked("Start on boot"));
  EXPECT_THAT(EventList(), ElementsAre("enable C:\\Program Files\\Orvane\\orvane-tray.exe",
                                       "save boot=1 auto=0 port=8765"));
  ASSERT_TRUE(ticks.Tick());
  EXPECT_TRUE(tray.Checked("Start on boot"));
}

// Switched off and on again in the system's list while the program runs: the menu follows
// at the next status tick, and the setting is never saved for it.
TEST_F(TrayControllerTest, StartOnBootFollowsTheSystemsSwitchWhileRunning) {
  store.load = Settings{.StartOnBoot = true, .AutoRun = false, .Port = 8765};
  Ready();
  ASSERT_TRUE(ticks.Tick());
  EXPECT_TRUE(tray.Checked("Start on boot"));
  mgr.switchedOff = true;
  ASSERT_TRUE(ticks.Tick());
  EXPECT_FALSE(tray.Checked("Start on boot"));
  mgr.switchedOff = false;
  ASSERT_TRUE(ticks.Tick());
  EXPECT_TRUE(tray.Checked("Start on boot"));
  // Only the shown mark follows the switch. The stored setting stays on throughout, which is why
  // the mark can come back without a click.
  EXPECT_THAT(EventList(), Not(Contains(HasSubstr("save"))));
}

TEST_F(TrayControllerTest, OpenSettingsFolder) {
  Ready();
  ev.Clear();
  Click("Open Settings Folder");
  EXPECT_TRUE(logs.Contains("opening config dir: /home/u/.config/orvane"));
  // The folder is the config path without its file name. When that path cannot be determined, the
  // error is logged and nothing is opened.
  EXPECT_THAT(EventList(), ElementsAre("open /home/u/.config/orvane"));

  ev.Clear();
  store.configPath = Error::Of("%AppData% is not defined");
  Click("Open Settings Folder");
  EXPECT_TRUE(logs.Contains("config path error: %AppData% is not defined"));
  EXPECT_THAT(EventList(), IsEmpty());
}

TEST_F(TrayControllerTest, PermissionsAndStatusItemsDoNothing) {
  Ready();
  ev.Clear();
  Click("Permissions: checking");
  // Click() has just waited until the loop receives again, so a refusal here means that nobody
  // listens for the item, not that the loop is busy.
  EXPECT_FALSE(ctrl->Clicks().Offer(tray.Id("Status: starting")));
  EXPECT_FALSE(ctrl->Clicks().Offer(tray.Id("Clients: 0")));  // not listened for
  EXPECT_EQ(Titles(), kRunning);
  EXPECT_THAT(EventList(), IsEmpty());
}

TEST_F(TrayControllerTest, ClickWhileTheLoopIsBusyIsDropped) {
  store.load = Settings{.StartOnBoot = false, .AutoRun = false, .Port = 8765};
  Ready();
  ProbeGate gate;
  ev.Clear();
  // Set only after Ready(): with AutoRun off the first status pass probes too, and the gate would
  // hold that pass instead of the click.
  probeGate = &gate;
  ASSERT_TRUE(ctrl->Clicks().AwaitReceiver(kLimit));
  // Clicked directly, because the Click() helper would wait for a handler that cannot finish
  // before the gate is released.
  tray.Click(tray.Id("Stop Server"));  // the start handler now waits inside its probe
  ASSERT_TRUE(gate.AwaitEntered());
  probeGate = nullptr;
  EXPECT_FALSE(ctrl->Clicks().Offer(tray.Id("Quit Orvane")));  // busy: dropped, not queued
  gate.Release();
  ASSERT_TRUE(ctrl->Clicks().AwaitReceiver(kLimit));
  // No "tray.quit" appears even after the loop is free again, which shows that the refused click
  // was not kept for later.
  EXPECT_THAT(EventList(), ElementsAre("probe 8765", "runtime.start", "adv1.start 8765"));
}

TEST_F(TrayControllerTest, NoIconFileIsLoggedAndTheMenuStillWorks) {
  iconMissing = true;
  Ready();
  EXPECT_TRUE(logs.Contains("tray icon unavailable: checked 4 icon paths"));
  // The icon is left unset; the tray is not handed an empty one.
  EXPECT_FALSE(tray.icon.has_value());
  EXPECT_EQ(Titles(), kRunning);
  Click("Stop Server");
  EXPECT_EQ(tray.Title("Status: starting"), "Status: stopped");
}

TEST_F(TrayControllerTest, QuitClosesAdvertisementStopsServerCancelsAndEndsTheLoop) {
  Ready();
  ev.Clear();
  ASSERT_TRUE(ctrl->Clicks().AwaitReceiver(kLimit));
  // The Click() helper does not fit here, since after Quit the loop never receives again and its
  // second wait would run into the limit.
  tray.Click(tray.Id("Quit Orvane"));
  ctrl->WaitClickLoopEnded();
  EXPECT_THAT(EventList(), ElementsAre("adv1.close", "runtime.stop", "tray.quit"));
  ASSERT_TRUE(runtime->lastCtx.has_value());
  // The context the runtime was last given has to be cancelled by Quit, so that work still tied to
  // it can end.
  EXPECT_TRUE(runtime->lastCtx->Cancelled());
  EXPECT_FALSE(ctrl->Clicks().Offer(tray.Id("Stop Server")));  // nobody listens any more
}

TEST_F(TrayControllerTest, EndSessionSaysGoodbyeAndStopsOnceLeavingTheTrayAlone) {
  Ready();
  ev.Clear();
  ctrl->EndSession();
  ctrl->EndSession();
  // The second call finds everything stopped and adds nothing. Unlike Quit, this path must not
  // produce "tray.quit".
  EXPECT_THAT(EventList(), ElementsAre("adv1.close", "runtime.stop"));  // the tray is left alone
}

TEST_F(TrayControllerTest, SessionDisconnectStopsAndReconnectRestarts) {
  using S = SessionChange;
  // A reconnect starts the server only if a disconnect stopped it. AutoRun off therefore stays
  // stopped, a connect without an earlier disconnect does nothing, and repeated notices find their
  // work done. The restart probes first, so a port taken meanwhile leads to the other-instance
  // titles instead of a second start.
  struct Case {
    const char* name;
    bool autoRun;
    std::vector<S> changes;
    bool portTakenMeanwhile;
    std::vector<std::string> events, titlesAfterTick;
    std::vector<std::string> logLines;
  } cases[] = {
      {"running: stopped, then started again", true, {S::Disconnected, S::Connected}, false,
       {"adv1.close", "runtime.stop", "probe 8765", "runtime.start", "adv2.start 8765"}, kRunning,
       {"session disconnected: stopping the server and its advertisement",
        "session connected again: starting the server"}},
      {"repeated notices act once", true, {S::Disconnected, S::Disconnected, S::Connected, S::Connected}, false,
       {"adv1.close", "runtime.stop", "probe 8765", "runtime.start", "adv2.start 8765"}, kRunning, {}},
      {"stopped by the user: stays stopped", false, {S::Disconnected, S::Connected}, false, {}, kStopped, {}},
      {"connected before any disconnect: nothing", true, {S::Connected}, false, {}, kRunning, {}},
      {"another user's copy took the port meanwhile", true, {S::Disconnected, S::Connected}, true,
       {"adv1.close", "runtime.stop", "probe 8765"}, kOther, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    store.load = Settings{.StartOnBoot = false, .AutoRun = c.autoRun, .Port = 8765};
    portAnswers = false;
    // Numbering begins again with each case. Ready() opens adv1 before the events are cleared, so
    // the first event expected is its closing.
    advStarts = 0;
    logs.Clear();
    Ready();
    ev.Clear();
    for (S change : c.changes) {
      // The port can only be taken while the server is stopped, so the answer changes just before
      // the reconnect and not at the disconnect.
      if (change == S::Connected) portAnswers = c.portTakenMeanwhile;
      ctrl->OnSessionChange(change);
      // Waiting after each notice makes the controller act on each one separately. The flooding
      // test below leaves the wait out on purpose.
      ASSERT_TRUE(ctrl->AwaitNoticesHandled(kLimit));
    }
    // Compared before the tick, because a status pass may add a probe of its own.
    EXPECT_EQ(EventList(), c.events);
    for (const auto& line : c.logLines) EXPECT_TRUE(logs.Contains(line)) << line;
    ASSERT_TRUE(ticks.Tick());
    EXPECT_EQ(Titles(), c.titlesAfterTick);
    ctrl.reset();
  }
}

TEST_F(TrayControllerTest, SessionNoticesFloodingABusyControllerEndAsTheLastOne) {
  store.load = Settings{.StartOnBoot = false, .AutoRun = false, .Port = 8765};
  Ready();
  ev.Clear();
  ProbeGate gate;
  probeGate = &gate;
  ASSERT_TRUE(ctrl->Clicks().AwaitReceiver(kLimit));
  tray.Click(tray.Id("Stop Server"));  // a start, held inside its probe
  ASSERT_TRUE(gate.AwaitEntered());
  probeGate = nullptr;
  ctrl->OnSessionChange(SessionChange::Disconnected);
  // With the ones before and after the loop this makes 20002 notices while the start is held.
  // OnSessionChange has to return without waiting for the controller, as the gate is released by
  // this same thread further down.
  for (int i = 0; i < 10000; ++i) {
    ctrl->OnSessionChange(SessionChange::Connected);
    ctrl->OnSessionChange(SessionChange::Disconnected);
  }
  ctrl->OnSessionChange(SessionChange::Connected);
  gate.Release();
  ASSERT_TRUE(ctrl->Clicks().AwaitReceiver(kLimit));
  ASSERT_TRUE(ctrl->AwaitNoticesHandled(kLimit));
  // After the held start, the whole flood comes down to one stop, because the session was
  // disconnected at some point, and one start, because the last notice says connected.
  EXPECT_THAT(EventList(), ElementsAre("probe 8765", "runtime.start", "adv1.start 8765", "adv1.close", "runtime.stop",
                                       "probe 8765", "runtime.start", "adv2.start 8765"));
}

TEST_F(TrayControllerTest, SessionChangeBeforeReadyIsCarriedOutOnceReady) {
  // Built by hand and not through Ready(), because the notice has to arrive before OnReady. The
  // server is started first and then stopped, so the early notice is neither lost nor acted on
  // before there is something to stop.
  ctrl = std::make_unique<TrayController>(deps);
  ctrl->OnSessionChange(SessionChange::Disconnected);
  ctrl->OnReady();
  ASSERT_TRUE(ctrl->AwaitNoticesHandled(kLimit));
  auto events = EventList();  // less the status loop's probe, should its first pass follow the stop
  events.erase(std::remove(events.begin(), events.end(), "probe 8765"), events.end());
  EXPECT_THAT(events, ElementsAre("runtime.new 8765", "runtime.start", "adv1.start 8765", "adv1.close",
                                       "runtime.stop"));
}

TEST_F(TrayControllerTest, SessionChangeAfterQuitDoesNothing) {
  Ready();
  ASSERT_TRUE(ctrl->Clicks().AwaitReceiver(kLimit));
  tray.Click(tray.Id("Quit Orvane"));
  ctrl->WaitClickLoopEnded();
  ev.Clear();
  ctrl->OnSessionChange(SessionChange::Disconnected);
  ctrl->OnSessionChange(SessionChange::Connected);
  // Notices still count as handled after Quit, so this wait returns, and the reconnect does not
  // bring the stopped server back.
  ASSERT_TRUE(ctrl->AwaitNoticesHandled(kLimit));
  EXPECT_THAT(EventList(), IsEmpty());
}

}  // namespace
}  // namespace orvane::app

namespace orvane::app {
namespace {

using testing::FakeFirewall;

// The same path that ExecutablePath() returns. The rules below are matched to the program by it,
// so the two have to stay equal.
const std::string kExe = "C:\\Program Files\\Orvane\\orvane-tray.exe";

// The network in use has the private profile with its firewall on, so whether phones get in
// depends on the rules alone.
FirewallPolicy PrivateNetwork(std::vector<FirewallRule> rules) {
  return {{{.profile = kProfilePrivate, .enabled = true}}, std::move(rules)};
}
FirewallRule ExeRule(bool allow, int32_t profiles = kProfilePrivate) {
  // Any protocol is covered, so the rule takes in tcp port 8765 without naming a port.
  return {.name = "orvane-tray.exe", .enabled = true, .inbound = true, .allow = allow, .protocol = kProtocolAny,
          .application = kExe, .profiles = profiles};
}

class FirewallMenuTest : public TrayControllerTest {
 protected:
  FirewallMenuTest() { deps.firewall = &firewall; }
  // Ready, and the start's firewall check done.
  void ReadyChecked() {
    Ready();
    // The first firewall check runs after the server has started and is not part of the status
    // pass, so Ready() alone does not wait for it.
    ASSERT_TRUE(ctrl->AwaitNoticesHandled(kLimit));
  }
  FakeFirewall firewall{ev};
};

const char kAllowItem[] = "Allow phones through the firewall...";

TEST_F(FirewallMenuTest, PolicyStatesToLogLinesTitlesAndTheAllowItem) {
  // The block rule case also holds a matching allow rule, to show that a block wins over it. A
  // rule for the public profile does not help on a private network. A firewall that is off, or a
  // policy that cannot be read, gives no warning in the menu; the unreadable one is only logged.
  struct Case {
    const char* name;
    Result<FirewallPolicy> policy;
    const char* logLine;  // null: no firewall line at all
    const char* status;
  } cases[] = {
      {"no rule", PrivateNetwork({}),
       "WARNING: firewall blocks phones: no allow rule covers tcp port 8765 on the private profile",
       "Firewall blocks phones"},
      {"block rule", PrivateNetwork({ExeRule(false), ExeRule(true)}),
       "WARNING: firewall blocks phones: block rule \"orvane-tray.exe\" covers tcp port 8765 on the private profile",
       "Firewall blocks phones"},
      {"allow rule for another profile", PrivateNetwork({ExeRule(true, kProfilePublic)}),
       "WARNING: firewall blocks phones: no allow rule covers tcp port 8765 on the private profile",
       "Firewall blocks phones"},
      {"allow rule for this profile", PrivateNetwork({ExeRule(true)}), nullptr, "Status: running on :8765"},
      {"firewall off", FirewallPolicy{{{.profile = kProfilePrivate, .enabled = false}}, {}}, nullptr,
       "Status: running on :8765"},
      {"policy unreadable", Error::Of("class not registered"),
       "firewall policy could not be read: class not registered; not checked", "Status: running on :8765"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    logs.Clear();
    firewall.policy = c.policy;
    ReadyChecked();
    // One side is made a std::string so that the texts are compared and not the two pointers.
    const bool warned = c.status != std::string("Status: running on :8765");
    EXPECT_EQ(tray.Title("Status: starting"), c.status);
    EXPECT_EQ(tray.Visible(kAllowItem), warned);
    std::vector<std::string> firewallLines;
    for (const auto& m : logs.Messages())
      if (m.find("firewall") != std::string::npos) firewallLines.push_back(m);
    // All lines that mention the firewall are compared as a whole, so the quiet cases fail on any
    // extra line and the others on a repeated one.
    EXPECT_EQ(firewallLines, c.logLine ? std::vector<std::string>{c.logLine} : std::vector<std::string>{});
    // The other titles are the usual ones, and the next passes keep the warning.
    ASSERT_TRUE(ticks.Tick());
    auto titles = kRunning;
    titles[0] = c.status;
    EXPECT_EQ(Titles(), titles);
    ctrl.reset();
  }
}

TEST_F(FirewallMenuTest, ReadAtStartAndAtEachStartLoggedOncePerChange) {
  firewall.policy = PrivateNetwork({});
  ReadyChecked();
  Click("Stop Server");
  EXPECT_EQ(Titles()[0], "Status: stopped");  // the specified titles while stopped
  ASSERT_TRUE(ticks.Tick());
  EXPECT_EQ(Titles(), kStopped);
  Click("Stop Server");
  EXPECT_EQ(tray.Title("Status: starting"), "Firewall blocks phones");
  // Of the two probes in a row, the first comes from the tick while stopped and the second from
  // the start click. The policy is read once after each start, following the advertisement, and
  // not at a stop.
  EXPECT_THAT(EventList(), ElementsAre("runtime.new 8765", "runtime.start", "adv1.start 8765", "firewall.read",
                                       "adv1.close", "runtime.stop", "probe 8765", "probe 8765", "runtime.start",
                                       "adv2.start 8765", "firewall.read"));
  auto count = [this](const std::string& line) {
    const auto messages = logs.Messages();
    return std::count(messages.begin(), messages.end(), line);
  };
  // The second read gave the same finding as the first, and an unchanged finding is not logged
  // again.
  EXPECT_EQ(count("WARNING: firewall blocks phones: no allow rule covers tcp port 8765 on the private profile"), 1);

  // Unreadable from then on: said once, and no longer claimed as a block.
  firewall.policy = Error::Of("access denied");
  // Four clicks are stop, start, stop, start: two reads that both fail, for a single log line.
  Click("Stop Server");
  Click("Stop Server");
  Click("Stop Server");
  Click("Stop Server");
  EXPECT_EQ(tray.Title("Status: starting"), "Status: running on :8765");
  EXPECT_FALSE(tray.Visible(kAllowItem));
  EXPECT_EQ(count("firewall policy could not be read: access denied; not checked"), 1);
}

TEST_F(FirewallMenuTest, AllowItemAsksForTheChangeAndReadsThePolicyAgain) {
  struct Case {
    const char* name;
    Error allowError;
    // What the policy becomes through the change. Left empty, the fake keeps the old policy, as
    // when the user refuses the elevation.
    std::optional<FirewallPolicy> afterAllow;
    const char* status;
    const char* logLine;
  } cases[] = {
      {"allowed", {}, PrivateNetwork({ExeRule(true)}), "Status: running on :8765", "firewall lets phones in"},
      {"elevation refused", Error::Of("cancelled by the user"), std::nullopt, "Firewall blocks phones",
       "firewall change failed: cancelled by the user"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    firewall.policy = PrivateNetwork({ExeRule(false)});
    firewall.afterAllow = c.afterAllow;
    firewall.allowError = c.allowError;
    logs.Clear();
    ReadyChecked();
    ASSERT_TRUE(ticks.Tick());
    // Nothing changes the firewall without the click.
    EXPECT_THAT(EventList(), Not(Contains(HasSubstr("firewall.allow"))));
    ev.Clear();
    Click(kAllowItem);
    // The policy is read again even when the change failed, so the title follows what the firewall
    // really has and not the result of the request.
    EXPECT_THAT(EventList(), ElementsAre("firewall.allow " + kExe + " 8765 private", "firewall.read"));
    EXPECT_TRUE(logs.Contains("ACTION: asking for administrator rights to let phones through the firewall"));
    EXPECT_TRUE(logs.Contains(c.logLine));
    EXPECT_EQ(tray.Title("Status: starting"), c.status);
    EXPECT_EQ(tray.Visible(kAllowItem), c.afterAllow == std::nullopt);
    ASSERT_TRUE(ticks.Tick());
    EXPECT_EQ(tray.Title("Status: starting"), c.status);
    ctrl.reset();
    // The check for no "firewall.allow" looks at the list from the start of the case, so the click
    // of this case has to be gone before the next one begins.
    ev.Clear();
  }
}

FirewallPolicy PublicNetwork(std::vector<FirewallRule> rules) {
  return {{{.profile = kProfilePublic, .enabled = true}}, std::move(rules)};
}
const char kNetworkItem[] = "Make this network private...";
const char kPublicItem[] = "Allow phones on public networks...";

// Windows marks a new network public, and allowing phones on private networks changes
// nothing there: the menu says so and offers making the network private, or allowing
// phones on public networks after a warning.
TEST_F(FirewallMenuTest, OnlyAPublicNetworkBlockingOffersItsOwnWays) {
  firewall.policy = PublicNetwork({ExeRule(true)});  // allowed on private networks only
  ReadyChecked();
  EXPECT_EQ(tray.Title("Status: starting"), "Firewall blocks phones on this public network");
  EXPECT_FALSE(tray.Visible(kAllowItem));
  EXPECT_TRUE(tray.Visible(kNetworkItem));
  EXPECT_TRUE(tray.Visible(kPublicItem));
  // A further pass shows that the status line keeps the public wording and is not set back to
  // "running".
  ASSERT_TRUE(ticks.Tick());
  EXPECT_EQ(tray.Title("Status: starting"), "Firewall blocks phones on this public network");

  ev.Clear();
  Click(kNetworkItem);
  // The item only opens the system's settings: no rule is changed and no policy is read at this
  // point.
  EXPECT_THAT(EventList(), ElementsAre("firewall.network-settings"));

  // No to the warning: nothing changes.
  ev.Clear();
  Click(kPublicItem);
  EXPECT_THAT(EventList(), ElementsAre("firewall.confirm Allow phones on public networks?"));
  EXPECT_TRUE(logs.Contains("phones not allowed on public networks: the user said no"));

  firewall.confirm = true;
  // The request names both profiles, so allowing phones on public networks keeps them allowed on
  // private ones.
  firewall.afterAllow = PublicNetwork({ExeRule(true, kProfilePrivate | kProfilePublic)});
  ev.Clear();
  Click(kPublicItem);
  EXPECT_THAT(EventList(), ElementsAre("firewall.confirm Allow phones on public networks?",
                                       "firewall.allow " + kExe + " 8765 private,public", "firewall.read"));
  EXPECT_EQ(tray.Title("Status: starting"), "Status: running on :8765");
  EXPECT_FALSE(tray.Visible(kNetworkItem));
  EXPECT_FALSE(tray.Visible(kPublicItem));
}

// "Block all incoming connections" on the public network: no rule helps, only making the
// network private does.
TEST_F(FirewallMenuTest, APublicNetworkBlockingEverythingOffersOnlyMakingItPrivate) {
  FirewallPolicy policy = PublicNetwork({ExeRule(true, kProfilePrivate | kProfilePublic)});
  // The rule above already covers the public profile, so this flag alone causes the block. Another
  // allow rule would change nothing, which is why the item for public networks stays hidden.
  policy.current[0].blockAllInbound = true;
  firewall.policy = policy;
  ReadyChecked();
  EXPECT_EQ(tray.Title("Status: starting"), "Firewall blocks phones on this public network");
  EXPECT_FALSE(tray.Visible(kAllowItem));
  EXPECT_TRUE(tray.Visible(kNetworkItem));
  EXPECT_FALSE(tray.Visible(kPublicItem));
}

// Made private in the system's settings, which tells no program: the status ticks read
// the policy again while only a public network blocks, and only then.
TEST_F(FirewallMenuTest, APublicBlockIsReadAgainUntilTheNetworkIsPrivate) {
  firewall.policy = PublicNetwork({ExeRule(true)});
  ReadyChecked();
  ev.Clear();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(ticks.Tick());
  // Five ticks bring exactly one read, so the policy is not read again on every pass.
  EXPECT_THAT(EventList(), ElementsAre("firewall.read"));
  {
    // The controller's thread may read the policy while the test replaces it, so the change is
    // made under the fake's mutex.
    std::lock_guard lock(firewall.mu_);
    firewall.policy = PrivateNetwork({ExeRule(true)});
  }
  // Another five ticks are enough for one more read, which sees the private network.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(ticks.Tick());
  EXPECT_EQ(tray.Title("Status: starting"), "Status: running on :8765");
  EXPECT_TRUE(logs.Contains("firewall lets phones in"));
  ev.Clear();
  // Twice as many ticks as brought a read before, and now there is none, because nothing blocks
  // any more.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(ticks.Tick());
  EXPECT_THAT(EventList(), Not(Contains("firewall.read")));
}

TEST_F(FirewallMenuTest, ASlowReadAtStartDoesNotCostTheFirstClick) {
  ProbeGate gate;
  // Holds the first read of the policy while the rest of the start goes on. The gate is on the
  // test's stack, and the click loop has ended before it goes away.
  firewall.duringRead = [&gate] { gate.Enter(); };
  Ready();
  ASSERT_TRUE(gate.AwaitEntered());
  ASSERT_TRUE(ctrl->Clicks().AwaitReceiver(kLimit));
  // Unlike a click during a start from the menu, this one is accepted while the controller is
  // occupied. The events show that it waits its turn: "firewall.read" comes first, then the steps
  // of Quit.
  EXPECT_TRUE(ctrl->Clicks().Offer(tray.Id("Quit Orvane")));  // taken, carried out once the read is done
  gate.Release();
  ctrl->WaitClickLoopEnded();
  EXPECT_THAT(EventList(), ElementsAre("runtime.new 8765", "runtime.start", "adv1.start 8765", "firewall.read",
                                       "adv1.close", "runtime.stop", "tray.quit"));
}

TEST_F(FirewallMenuTest, TheItemsSitUnderTheStatusLines) {
  ReadyChecked();
  // All three items have their place whatever the policy says; the policy changes only whether
  // they are visible.
  EXPECT_THAT(tray.layout, ElementsAre("Status: starting", "Clients: 0", kAllowItem, kNetworkItem, kPublicItem, "---",
                                       "Stop Server",
                                       "Start on boot", "Permissions: checking", "Open Settings Folder", "---",
                                       "Quit Orvane"));
}

}  // namespace
}  // namespace orvane::app

namespace orvane::app {
namespace {

using testing::FakePeers;
using testing::FakeQuestion;

// Time stands still at the zero point and Sleep returns at once, so nothing measured with this
// clock runs out during a test.
class StillClock final : public Clock {
 public:
  TimePoint Now() override { return {}; }
  void Sleep(Duration) override {}
};

class ApprovalMenuTest : public TrayControllerTest {
 protected:
  ApprovalMenuTest() {
    deps.approval = &policy;
    deps.peers = &peers;
    deps.question = &question;
    // With AutoRun off no server or advertisement events mix with the questions and the saved
    // peers.
    store.load = Settings{.StartOnBoot = false, .AutoRun = false, .Port = 8765};
  }
  // The controller goes before the policy it listens to.
  ~ApprovalMenuTest() override { ctrl.reset(); }
  // Declared before the policy, which is constructed from it. As members of the derived class,
  // these are destroyed before the base class's controller would be, hence the reset in the
  // destructor.
  StillClock clock;
  server::ApprovalPolicy policy{clock};
  FakePeers peers{ev};
  FakeQuestion question{ev};
};

TEST_F(ApprovalMenuTest, MissingPeersMeanOffTheCheckItemSavesThem) {
  Ready();
  // Allow and Deny are built with the menu and stay hidden until a phone waits, so their place
  // does not move.
  EXPECT_THAT(tray.layout, ElementsAre("Status: starting", "Clients: 0", "---", "Stop Server", "Start on boot",
                                       "Ask before a new phone connects", "Forget approved phones", "Allow", "Deny",
                                       "Permissions: checking", "Open Settings Folder", "---", "Quit Orvane"));
  EXPECT_THAT(logs.Messages(), Not(Contains(HasSubstr("peers")))) << "a missing peers.json is the first start";
  EXPECT_FALSE(tray.Checked("Ask before a new phone connects"));
  EXPECT_FALSE(tray.Visible("Allow"));
  EXPECT_FALSE(tray.Visible("Deny"));
  ev.Clear();
  Click("Ask before a new phone connects");
  EXPECT_TRUE(tray.Checked("Ask before a new phone connects"));
  EXPECT_TRUE(policy.Asking());
  Click("Ask before a new phone connects");
  EXPECT_FALSE(tray.Checked("Ask before a new phone connects"));
  // Each click changes the policy at once and saves the new state.
  EXPECT_THAT(EventList(), ElementsAre("peers ask=1", "peers ask=0"));
}

TEST_F(ApprovalMenuTest, MenuItemsDecideTheOldestWaitingPhone) {
  peers.load = Peers{.AskBeforeNewPhones = true, .Approved = {"10.0.0.9"}};
  Ready();
  EXPECT_TRUE(tray.Checked("Ask before a new phone connects"));
  ev.Clear();
  EXPECT_EQ(policy.Admit("10.0.0.2", false).admission, server::Admission::Wait);
  EXPECT_EQ(policy.Admit("10.0.0.3", false).admission, server::Admission::Wait);
  // Checked without any wait, so the menu has to be up to date by the time Admit returns.
  EXPECT_TRUE(tray.Visible("Allow"));
  EXPECT_EQ(tray.Title("Allow"), "Allow 10.0.0.2");
  EXPECT_EQ(tray.Title("Deny"), "Deny 10.0.0.2");
  Click("Allow");
  EXPECT_EQ(tray.Title("Deny"), "Deny 10.0.0.3") << "the next waiting phone";
  Click("Deny");
  EXPECT_FALSE(tray.Visible("Allow"));
  EXPECT_FALSE(tray.Visible("Deny"));
  EXPECT_THAT(EventList(), ElementsAre("ask 10.0.0.2", "ask 10.0.0.3", "withdraw 10.0.0.2",
                                       "peers ask=1 10.0.0.9 10.0.0.2", "withdraw 10.0.0.3",
                                       "peers ask=1 10.0.0.9 10.0.0.2"));
  // The refusal is remembered, so the same phone is turned away at once and causes no second
  // question.
  EXPECT_EQ(policy.Admit("10.0.0.3", false).admission, server::Admission::Refuse);
  ev.Clear();
  Click("Forget approved phones");
  // Forgetting empties the approved list but leaves asking switched on.
  EXPECT_THAT(EventList(), ElementsAre("peers ask=1"));
}

TEST_F(ApprovalMenuTest, QuestionAnswersAndALateAnswerIsIgnored) {
  peers.load = Peers{.AskBeforeNewPhones = true, .Approved = {}};
  Ready();
  (void)policy.Admit("10.0.0.2", false);
  (void)policy.Admit("10.0.0.3", false);
  // Answers the newer of the two waiting phones, so the menu goes on offering the older one.
  question.Answer("10.0.0.3", false);
  EXPECT_EQ(tray.Title("Allow"), "Allow 10.0.0.2");
  Click("Allow");
  question.Answer("10.0.0.2", false);  // the dialog's time ran out after the menu decided
  // A late no from the dialog must not take back what the menu has already allowed.
  EXPECT_EQ(policy.Approved(), std::vector<std::string>{"10.0.0.2"});
  EXPECT_FALSE(tray.Visible("Allow"));
  // Turning asking off lets waiting phones in and takes their questions away.
  (void)policy.Admit("10.0.0.4", false);
  ev.Clear();
  Click("Ask before a new phone connects");
  EXPECT_THAT(EventList(), ElementsAre("peers ask=0 10.0.0.2", "withdraw 10.0.0.4"));
  EXPECT_FALSE(tray.Visible("Allow"));
}

}  // namespace
}  // namespace orvane::app
