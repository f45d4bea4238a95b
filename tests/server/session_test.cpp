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
constexpr Session::Limits kLimits{.readDeadline = 30s, .helloDeadline = 10s, .writeDeadline = 5s};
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
  greeted.WriteBegan(kAccepted + 3s);
  EXPECT_EQ(greeted.Deadline(), kAccepted + 8s);
  EXPECT_EQ(greeted.Expire(kAccepted + 8s), Close::WriteTimeout);
  greeted.WriteEnded();
  EXPECT_EQ(greeted.Deadline(), kAccepted + 32s);
  EXPECT_EQ(greeted.Expire(kAccepted + 8s), std::nullopt) << "the deadline moved on meanwhile";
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
