// A connection's decisions, line by line on made-up times: no socket, no sleep.
#include "server/session.h"

#include <gtest/gtest.h>

#include "protocol/messages.h"
#include "test_support.h"

namespace orvane::server {
namespace {

using testing::Hello;
using testing::kPing;
using namespace std::chrono_literals;
using Close = Session::Close;

const Session::TimePoint kAccepted = Session::TimePoint{} + 1h;
constexpr Session::Limits kLimits{
    .readDeadline = 30s, .helloDeadline = 10s, .writeDeadline = 5s, .queueFullLimit = 3s, .endDrainLimit = 2s};
const std::string kPeer = "192.0.2.7:50000";

// The person's answers, made up; records how each connection was asked about.
struct FakeAdmissions final : Admissions {
  Admission answer = Admission::Allow;
  bool goOn = false;
  std::vector<bool> entered;  // the loopback flag of each Enter
  mutable std::vector<bool> asked;  // of each MayGoOn
  Admission Enter(bool loopback) override {
    entered.push_back(loopback);
    return answer;
  }
  bool MayGoOn(bool loopback) const override {
    asked.push_back(loopback);
    return goOn;
  }
};

class SessionTest : public ::testing::Test {
 protected:
  Session New(bool verbose = false, bool loopback = false) {
    return Session(kLimits, kPeer, "Linux", verbose, loopback, admissions, kAccepted);
  }
  FakeAdmissions admissions;
};

TEST_F(SessionTest, GreetingIsWelcomeAndConnectedForEveryCompatibleAppCode) {
  const std::string greeting = New().Greeting("desk");
  std::string want = protocol::Welcome("desk", "Linux") + protocol::Connected("Linux");
  for (const auto& code : protocol::CompatibleAppCodes) {
    if (code != protocol::AppCode()) want += protocol::WelcomeFor(code, "desk", "Linux") + protocol::ConnectedFor(code, "Linux");
  }
  EXPECT_EQ(greeting, want);
}

// Before the hello, anything but a compatible hello closes quietly, as a probe always does;
// a line that is no command is answered and the gate stays shut.
TEST_F(SessionTest, HelloGate) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::optional<Close> close;  // of the last line
  };
  const std::vector<Case> cases = {
      {"ping_before_hello", {kPing}, Close::Quiet},
      {"key_before_hello", {R"({"type":"key","key":"a"})"}, Close::Quiet},
      {"wrong_app_code", {R"({"type":"hello","appCode":"nope"})"}, Close::Quiet},
      {"probe", {R"({"type":"probe"})"}, Close::Quiet},
      {"probe_after_hello", {Hello(), R"({"type":"probe"})"}, Close::Quiet},
      {"bad_json_then_hello", {"{", Hello()}, std::nullopt},
      {"http_request", {"GET / HTTP/1.1"}, Close::Quiet},
  };
  for (const Case& c : cases) {
    Session s = New();
    Session::Step step;
    for (const std::string& line : c.lines) step = s.Line(line, kAccepted + 1s);
    EXPECT_EQ(step.close, c.close) << c.name;
  }
}

TEST_F(SessionTest, HelloOpensTheGateAndPingsAreAnswered) {
  Session s = New();
  Session::Step hello = s.Line(Hello(), kAccepted);
  EXPECT_EQ(hello.logs, std::vector<std::string>{"client connected: " + kPeer});
  EXPECT_TRUE(hello.replies.empty());
  EXPECT_FALSE(hello.command) << "the hello that opens the gate is not routed";
  EXPECT_TRUE(hello.enter);
  EXPECT_EQ(s.Enter(), std::nullopt);
  EXPECT_TRUE(s.HelloSeen());

  Session::Step ping = s.Line(kPing, kAccepted);
  EXPECT_EQ(ping.replies, std::vector<std::string>{protocol::PongFor(protocol::AppCode(), "Linux")});
  EXPECT_FALSE(ping.command);

  Session::Step key = s.Line(R"({"type":"key","key":"a"})", kAccepted);
  ASSERT_TRUE(key.command);
  EXPECT_TRUE(std::holds_alternative<protocol::Key>(*key.command));
  EXPECT_TRUE(key.replies.empty());
  EXPECT_TRUE(key.logs.empty());
}

TEST_F(SessionTest, AWebBrowsersRequestClosesWithoutAReply) {
  Session s = New();
  Session::Step step = s.Line("POST / HTTP/1.1", kAccepted);
  EXPECT_TRUE(step.http);
  EXPECT_TRUE(step.replies.empty());
  EXPECT_EQ(step.close, Close::Quiet);
  EXPECT_TRUE(s.End(Close::Quiet).empty());
}

// The read deadline follows the last read; before the hello it goes no further than the
// hello deadline, which also ends a peer that keeps sending; a write puts the write deadline
// in its place until it ends.
TEST_F(SessionTest, DeadlinesAreValuesOfTheStateAndTheTime) {
  Session s = New();
  EXPECT_EQ(s.Deadline(), kAccepted + 10s);
  s.Read(kAccepted + 4s);
  EXPECT_EQ(s.Deadline(), kAccepted + 10s) << "the hello deadline holds before the hello";
  EXPECT_EQ(s.Expire(kAccepted + 9s), std::nullopt);
  EXPECT_EQ(s.Expire(kAccepted + 10s), Close::Timeout);

  // The hello deadline passing while a line is handled: that line is not run.
  Session late = New();
  EXPECT_EQ(late.Line(Hello(), kAccepted + 10s).close, Close::Timeout);

  Session greeted = New();
  greeted.Line(Hello(), kAccepted + 1s);
  greeted.Read(kAccepted + 2s);
  EXPECT_EQ(greeted.Deadline(), kAccepted + 32s) << "past the hello, the read deadline alone";
  EXPECT_EQ(greeted.WriteBegan(kAccepted + 3s), kAccepted + 8s);
  EXPECT_EQ(greeted.Deadline(), kAccepted + 8s);
  EXPECT_EQ(greeted.Expire(kAccepted + 8s), Close::WriteTimeout);
  greeted.WriteEnded();
  EXPECT_EQ(greeted.Deadline(), kAccepted + 32s);
  EXPECT_EQ(greeted.Expire(kAccepted + 8s), std::nullopt) << "the deadline moved on meanwhile";
}

// The deadlines passing while a line is handled (its action waiting for room in the queue,
// a reply being written): whichever passes first ends the connection, for its own reason.
TEST_F(SessionTest, DeadlinesPassingWhileALineIsHandled) {
  const std::string key = R"({"type":"key","key":"a"})";
  Session s = New();
  s.Line(Hello(), kAccepted);
  s.Read(kAccepted + 29s);
  ASSERT_TRUE(s.Line(key, kAccepted + 57s).command);
  EXPECT_EQ(s.QueueFull(kAccepted + 57s), kAccepted + 60s) << "room must come within the queue's limit";
  EXPECT_EQ(s.Deadline(), kAccepted + 59s) << "the read deadline comes first";
  EXPECT_EQ(s.Expire(kAccepted + 59s), Close::Timeout) << "the read deadline passed while the line waited";

  Session full = New();
  full.Line(Hello(), kAccepted);
  full.Read(kAccepted + 1s);
  EXPECT_EQ(full.QueueFull(kAccepted + 1s), kAccepted + 4s);
  full.RoomCame();
  EXPECT_EQ(full.Deadline(), kAccepted + 31s) << "no limit counts while nothing waits for room";
  EXPECT_EQ(full.QueueFull(kAccepted + 2s), kAccepted + 4s) << "full at every action since the first";
  EXPECT_EQ(full.Expire(kAccepted + 4s), Close::QueueFull);
  EXPECT_EQ(full.End(Close::QueueFull), (std::vector<std::string>{
                                            "client input queue full for too long, connection closed: " + kPeer,
                                            "client disconnected: " + kPeer}));
  full.RoomCame();
  full.ActionQueued();  // an action that went in at once starts the count again
  EXPECT_EQ(full.QueueFull(kAccepted + 10s), kAccepted + 13s);

  Session writing = New();
  writing.Line(Hello(), kAccepted);
  writing.Read(kAccepted + 1s);
  writing.WriteBegan(kAccepted + 1s);
  EXPECT_EQ(writing.Expire(kAccepted + 5s), std::nullopt);
  writing.QueueFull(kAccepted + 2s);
  EXPECT_EQ(writing.Expire(kAccepted + 5s), Close::QueueFull) << "the queue's limit, before the write's";
  writing.RoomCame();
  EXPECT_EQ(writing.Expire(kAccepted + 6s), Close::WriteTimeout);
}

// Past the gate, plain motion goes to the queue by the fast path and every other line
// through Line, each as it comes: the input keeps the order of the lines. Before the hello
// and while waiting for the person's decision no motion is taken.
TEST_F(SessionTest, MotionAndActionsKeepTheOrderOfTheirLines) {
  admissions.answer = Admission::Wait;
  Session s = New();
  const std::string move = R"({"type":"move","x":2,"y":1})";
  EXPECT_FALSE(s.Motion(move)) << "before the hello";
  EXPECT_EQ(s.Line(move, kAccepted).close, Close::Quiet) << "motion before the hello closes as any command";
  Session w = New();
  w.Line(Hello(), kAccepted);
  w.Enter();
  EXPECT_FALSE(w.Motion(move)) << "waiting for the decision";
  EXPECT_FALSE(w.Line(move, kAccepted).command);

  admissions.goOn = true;
  const std::vector<std::string> lines = {
      move, R"({"type":"click","button":"left"})", R"({"type":"scroll","x":0,"y":3})", kPing, R"({"type":"key","key":"a"})",
      move};
  std::vector<std::string> seen;  // what each line gave, in order
  for (const std::string& line : lines) {
    if (auto motion = w.Motion(line)) {
      seen.push_back(std::holds_alternative<protocol::Move>(*motion) ? "move" : "scroll");
      continue;
    }
    Session::Step step = w.Line(line, kAccepted);
    if (step.command) seen.push_back(std::holds_alternative<protocol::Click>(*step.command) ? "click" : "key");
    if (!step.replies.empty()) seen.push_back("pong");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"move", "click", "scroll", "pong", "key", "move"}));
}

// Only the phone's own end lets the queue finish what it holds; any other end drops it.
TEST_F(SessionTest, OnlyThePhonesOwnEndDrainsTheQueue) {
  Session s = New();
  for (Close why : {Close::Quiet, Close::Timeout, Close::WriteTimeout, Close::ReadError, Close::Evicted, Close::Shut,
                    Close::QueueFull}) {
    EXPECT_EQ(s.Drain(why), Session::Duration::zero()) << static_cast<int>(why);
  }
  EXPECT_EQ(s.Drain(Close::EndOfStream), kLimits.endDrainLimit);
}

// Lines before the hello are answered but keep nothing alive past the hello deadline, also
// when a reply is blocked meanwhile: the write deadline does not put it off.
TEST_F(SessionTest, TheHelloDeadlineHoldsWhateverThePeerSends) {
  Session s = New();
  for (auto t = kAccepted; t < kAccepted + 10s; t += 500ms) {
    s.Read(t);
    Session::Step step = s.Line("{", t);
    ASSERT_EQ(step.replies.size(), 1u);
    ASSERT_FALSE(step.close);
  }
  EXPECT_EQ(s.Expire(kAccepted + 10s), Close::Timeout);
  EXPECT_EQ(s.Line("{", kAccepted + 10s).close, Close::Timeout);

  Session blocked = New();
  blocked.Line("{", kAccepted + 1s);
  blocked.WriteBegan(kAccepted + 9s);  // the error's reply waits for the peer to read
  EXPECT_EQ(blocked.Expire(kAccepted + 11s), std::nullopt) << "the read deadline never cuts a write off";
  EXPECT_EQ(blocked.Line("{", kAccepted + 12s).close, Close::Timeout) << "the next line after it ends it";
  blocked.WriteEnded();
  EXPECT_EQ(blocked.Expire(kAccepted + 12s), Close::Timeout) << "and so does the end of the write";
}

// Every bad line is answered; only the first kLoggedProtocolErrors are logged (with the line
// when verbose), and the end says how many more there were.
TEST_F(SessionTest, ProtocolErrorsAreAnsweredAndTheirLoggingIsBounded) {
  Session s = New(/*verbose=*/true);
  s.Line(Hello(), kAccepted);
  int64_t logged = 0;
  for (int64_t i = 0; i < Session::kLoggedProtocolErrors + 5; ++i) {
    Session::Step step = s.Line("{", kAccepted);
    ASSERT_EQ(step.replies.size(), 1u);
    EXPECT_EQ(step.replies[0].rfind(R"({"message":)", 0), 0u);
    EXPECT_FALSE(step.close);
    logged += static_cast<int64_t>(step.logs.size());
    if (i == 0) {
      ASSERT_EQ(step.logs.size(), 1u);
      EXPECT_EQ(step.logs[0].rfind("protocol error from " + kPeer + ": ", 0), 0u);
      EXPECT_NE(step.logs[0].find(" line={"), std::string::npos);
    }
  }
  EXPECT_EQ(logged, Session::kLoggedProtocolErrors);
  EXPECT_EQ(s.End(Close::EndOfStream), (std::vector<std::string>{"5 more protocol errors from " + kPeer + " not logged",
                                                                 "client disconnected: " + kPeer}));
}

TEST_F(SessionTest, VerboseInputLogLinesComeWithTheCommand) {
  Session s = New(/*verbose=*/true);
  s.Line(Hello(), kAccepted);
  Session::Step ping = s.Line(kPing, kAccepted);
  EXPECT_EQ(ping.inputLogs, std::vector<std::string>{"PING from " + kPeer});
  EXPECT_TRUE(New().Line(Hello(), kAccepted).inputLogs.empty());
}

// The end-of-connection lines by reason, before and after the hello.
TEST_F(SessionTest, EndOfConnectionLines) {
  const std::string gone = "client disconnected: " + kPeer;
  struct Case {
    Close why;
    std::string readError;
    std::vector<std::string> greeted, ungreeted;
  };
  const std::vector<Case> cases = {
      {Close::EndOfStream, "", {gone}, {}},
      {Close::Timeout, "", {"client read error: read timeout", gone}, {"client read error: read timeout"}},
      {Close::ReadError, "Connection reset by peer", {"client read error: Connection reset by peer", gone},
       {"client read error: Connection reset by peer"}},
      {Close::WriteTimeout, "", {"client write error: write timeout", gone}, {"client write error: write timeout"}},
      {Close::Shut, "", {gone}, {}},
      {Close::Evicted, "", {}, {}},
      {Close::Quiet, "", {}, {}},
  };
  for (const Case& c : cases) {
    Session greeted = New();
    greeted.Line(Hello(), kAccepted);
    EXPECT_EQ(greeted.End(c.why, c.readError), c.greeted) << static_cast<int>(c.why);
    EXPECT_EQ(New().End(c.why, c.readError), c.ungreeted) << static_cast<int>(c.why);
  }
}

// Waiting for the person's decision: pings and hellos are answered, bad lines rejected,
// everything else dropped, until the decision lets the phone go on.
TEST_F(SessionTest, AWaitingPhoneIsAnsweredButNotObeyedUntilItMayGoOn) {
  admissions.answer = Admission::Wait;
  Session s = New();
  Session::Step hello = s.Line(Hello(), kAccepted);
  EXPECT_FALSE(hello.close);
  EXPECT_EQ(s.Enter(), std::nullopt);
  EXPECT_TRUE(s.Waiting());
  const std::string key = R"({"type":"key","key":"a"})";
  Session::Step dropped = s.Line(key, kAccepted);
  EXPECT_FALSE(dropped.command);
  EXPECT_TRUE(dropped.replies.empty());
  EXPECT_FALSE(dropped.close);
  EXPECT_EQ(s.Line(kPing, kAccepted).replies.size(), 1u);
  EXPECT_FALSE(s.Line(Hello(), kAccepted).command);
  EXPECT_EQ(s.Line("{", kAccepted).replies.size(), 1u);

  admissions.goOn = true;  // allowed
  EXPECT_TRUE(s.Line(key, kAccepted).command);
  EXPECT_FALSE(s.Waiting());
  admissions.goOn = false;  // a later forgetting closes it from outside, not here
  EXPECT_TRUE(s.Line(key, kAccepted).command);
}

// The person's decisions as a connection meets them: allowed at once or after waiting, it
// goes on; denied while waiting, or forgotten once allowed, it is closed from outside
// (Close::Shut), and its end says only that the phone has gone.
TEST_F(SessionTest, AllowDenyAndForget) {
  const std::string key = R"({"type":"key","key":"a"})";
  const std::vector<std::string> gone = {"client disconnected: " + kPeer};
  admissions.answer = Admission::Allow;
  Session allowed = New();
  allowed.Line(Hello(), kAccepted);
  EXPECT_EQ(allowed.Enter(), std::nullopt);
  EXPECT_TRUE(allowed.Line(key, kAccepted).command) << "allowed: obeyed at once";
  EXPECT_EQ(allowed.End(Close::Shut), gone) << "forgotten";

  admissions.answer = Admission::Wait;
  Session denied = New();
  denied.Line(Hello(), kAccepted);
  EXPECT_EQ(denied.Enter(), std::nullopt);
  EXPECT_FALSE(denied.Line(key, kAccepted).command) << "waiting";
  EXPECT_EQ(denied.End(Close::Shut), gone) << "denied";
}

TEST_F(SessionTest, ARefusedPhoneClosesQuietly) {
  admissions.answer = Admission::Refuse;
  Session s = New();
  Session::Step hello = s.Line(Hello(), kAccepted);
  EXPECT_EQ(hello.logs, std::vector<std::string>{"client connected: " + kPeer});
  EXPECT_EQ(s.Enter(), Close::Quiet);
  EXPECT_TRUE(s.End(Close::Quiet).empty()) << "the refusal is logged where it was decided";
}

// A program of this computer is let in as such only when its hello is its first line.
TEST_F(SessionTest, LoopbackCountsOnlyWithTheHelloFirst) {
  admissions.answer = Admission::Wait;
  Session first = New(false, /*loopback=*/true);
  first.Line(Hello(), kAccepted);
  first.Enter();
  Session late = New(false, /*loopback=*/true);
  late.Line("{", kAccepted);
  late.Line(Hello(), kAccepted);
  late.Enter();
  Session remote = New();
  remote.Line(Hello(), kAccepted);
  remote.Enter();
  EXPECT_EQ(admissions.entered, (std::vector<bool>{true, false, false}));
  admissions.asked.clear();
  late.Waiting();
  EXPECT_EQ(admissions.asked, std::vector<bool>{false});
}

}  // namespace
}  // namespace orvane::server
