// Ending the process when the teardown cannot be waited for, and the command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/ending.h"
#include "support/log.h"
#include "support/system.h"

namespace orvane::app {
namespace {

using std::chrono::milliseconds;

// Takes the place of the real exit: the function from Fn() notes the status and returns, so the
// test goes on and can count the calls. It captures `this`, so the recorder has to outlive the
// Ending that holds the function; declared first, it is destroyed last.
struct ExitRecorder {
  std::mutex mu;
  std::vector<int> statuses;
  std::function<void(int)> Fn() {
    return [this](int status) {
      std::lock_guard lock(mu);
      statuses.push_back(status);
    };
  }
};

TEST(Ending, LogsWhyRunsTheGoodbyeThenExitsOnceWhoeverCalls) {
  log::Capture capture;
  ExitRecorder exits;
  Ending ending(exits.Fn());
  std::atomic<int> goodbyes{0};
  ending.SetGoodbye([&] { ++goodbyes; });
  std::vector<std::thread> callers;
  // Four threads race with the same arguments, and each list checked below must still hold a
  // single entry. The limit of a minute leaves the short goodbye ample time.
  for (int i = 0; i < 4; ++i) callers.emplace_back([&] { ending.EndNow("the session ended", 0, milliseconds(60000)); });
  for (auto& t : callers) t.join();
  EXPECT_EQ(goodbyes.load(), 1);
  EXPECT_THAT(exits.statuses, testing::ElementsAre(0));
  EXPECT_THAT(capture.Messages(), testing::ElementsAre("the session ended"));
}

TEST(Ending, AGoodbyeThatHangsDoesNotHoldTheEndUp) {
  log::Capture capture;
  ExitRecorder exits;
  Ending ending(exits.Fn());
  // Shared, because the goodbye may still be spinning when EndNow has returned; its own copy keeps
  // the flag alive even after the test's is gone.
  auto release = std::make_shared<std::atomic<bool>>(false);
  ending.SetGoodbye([release] {
    while (!release->load()) std::this_thread::yield();
  });
  // The goodbye cannot end before the release below, so a limit of 0 ms is sure to run out.
  ending.EndNow("x", 0, milliseconds(0));
  EXPECT_THAT(exits.statuses, testing::ElementsAre(0));
  EXPECT_TRUE(capture.Contains("the goodbye did not finish within 0 ms; ending without it"));
  release->store(true);
}

TEST(CommandLine, OptionsPrintAndEndWithoutStartingAnything) {
  struct Case {
    std::vector<std::string> args;
    bool canQuit;
    bool run;
    int status;
    bool toError;
    // Pieces that must occur in the text; an empty list leaves the text unchecked.
    std::vector<std::string> holds;
  } cases[] = {
      {{}, false, true, 0, false, {}},
      {{"--version"}, false, false, 0, false, {std::string("orvane-tray ") + ProgramVersion() + "\n"}},
      {{"--help"}, false, false, 0, false, {"Usage: orvane-tray", "--help", "--version", "Settings: " + sys::JoinPath("/cfg/orvane", "settings.json"), "Log:      " + sys::JoinPath("/cfg/orvane", "server.log")}},
      {{"-h"}, false, false, 0, false, {"Usage: orvane-tray"}},
      {{"--frobnicate"}, false, false, 2, true, {"orvane-tray: unknown option '--frobnicate'\nTry 'orvane-tray --help' for more information.\n"}},
      {{"file.txt"}, false, false, 2, true, {"unexpected argument 'file.txt'"}},
      {{"--version", "--bogus"}, false, false, 2, true, {"unexpected argument '--bogus'"}},
      {{"--quit"}, true, false, 0, false, {}},
      {{"--quit"}, false, false, 2, true, {"unknown option '--quit'"}},
      {{"--help"}, true, false, 0, false, {"--quit"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    CommandLine cl = ParseCommandLine(c.args, "/cfg/orvane", c.canQuit);
    EXPECT_EQ(cl.run, c.run);
    // Worked out rather than listed: quit is expected when --quit is the sole argument and canQuit
    // is set, which holds for one row. The same argument without canQuit is an unknown option with
    // status 2.
    EXPECT_EQ(cl.quit, c.canQuit && c.args == std::vector<std::string>{"--quit"});
    EXPECT_EQ(cl.status, c.status);
    EXPECT_EQ(cl.toError, c.toError);
    for (const auto& h : c.holds) EXPECT_THAT(cl.text, testing::HasSubstr(h));
  }
}

}  // namespace
}  // namespace orvane::app
