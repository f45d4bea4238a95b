/*
 * Tests how an address is admitted, asked about, denied or forgotten, how those decisions reach
 * open connections, and how log lines about peers are rationed. The policy is first driven alone,
 * through tables of steps on a hand-moved clock. GateRig then joins a policy, a connection
 * registry and a gate on one asio context: a connection is registered, enters the gate by its id,
 * and later leaves the gate before the registry. Decisions only queue closing jobs, so a test must
 * poll the context before it looks for closed connections. The log budget is tested by itself at
 * the end.
 */
#include "server/approval.h"
#include "server/approval_gate.h"
#include "server/connection_registry.h"
#include "server/log_budget.h"

#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/log.h"

namespace orvane::server {
namespace {

using namespace std::chrono_literals;

// Time stands still until Sleep is called, and Sleep returns at once, so expiry can be tested to
// the exact second without waiting. The time point has no lock: call Sleep only while no other
// thread can reach the clock.
class StepClock final : public Clock {
 public:
  TimePoint Now() override { return now_; }
  void Sleep(Duration d) override { now_ += d; }

 private:
  TimePoint now_{};
};

// One step of a table: an action on the policy and what it must answer.
struct Step {
  // Only Admit and AdmitLoopback check `expect`; the other steps show their effect through a later
  // admission or the final waiting list.
  enum Op { Admit, AdmitLoopback, Allow, Deny, Forget, AskOff, Wait, NoAsker, Withdraw, WaitSeconds } op;
  // For Wait and WaitSeconds this is a number as text, in minutes and in seconds; Forget, AskOff
  // and NoAsker ignore it.
  std::string address;
  Admission expect = Admission::Allow;
  std::string source;  // the address's source, when not the address alone
};

struct PolicyCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  bool asking;
  std::vector<std::string> approved;
  std::vector<Step> steps;
  // Compared in order, oldest question first: an address asked about again after its question
  // expired moves to the end.
  std::vector<std::string> waitingAfter;
};

class PolicyTable : public testing::TestWithParam<PolicyCase> {};

TEST_P(PolicyTable, Admits) {
  const PolicyCase& c = GetParam();
  StepClock clock;
  // Limits of two let a third address overflow either table, which keeps the cases short.
  ApprovalPolicy policy(clock, {.maxWaiting = 2, .denyFor = 10min, .maxDenied = 2});
  policy.Load(c.asking, c.approved);
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& s = c.steps[i];
    switch (s.op) {
      case Step::Admit:
      case Step::AdmitLoopback:
        EXPECT_EQ(policy.Admit(s.address, s.op == Step::AdmitLoopback, s.source).admission, s.expect)
            << "step " << i << " " << s.address;
        break;
      case Step::Allow: policy.Allow(s.address); break;
      case Step::Deny: policy.Deny(s.address); break;
      case Step::Forget: policy.Forget(); break;
      case Step::AskOff: policy.SetAsking(false); break;
      case Step::Wait: clock.Sleep(std::chrono::minutes(std::stoi(s.address))); break;
      case Step::NoAsker: policy.SetCanAsk(false); break;
      case Step::Withdraw: policy.Withdraw(s.address); break;
      case Step::WaitSeconds: clock.Sleep(std::chrono::seconds(std::stoi(s.address))); break;
    }
  }
  // Checked after the last step, at the time the clock then shows, so a question that has expired
  // by then must not be listed.
  EXPECT_EQ(policy.Waiting(), c.waitingAfter);
}

constexpr auto A = Step::Admit;
constexpr auto W = Admission::Wait;
constexpr auto R = Admission::Refuse;
// G is the answer that lets an address in; Step::Allow in the same tables is the decision that
// approves one.
constexpr auto G = Admission::Allow;

// In QuestionExpiresAfterAMinute, questions from 0 s (.2) and 30 s (.3) fill both places, so .4 is
// refused at 30 s. At 60 s the first has expired and .4 takes its place; at 89 s the second is 59
// s old and .5 is refused; at 90 s it is gone and .2 is asked about anew. In
// OneAddressOfASourceWaits a place is still free when fd00::2 is refused: the source it shares
// with fd00::1 is the reason, not the limit.
INSTANTIATE_TEST_SUITE_P(
    Approval, PolicyTable,
    testing::Values(
        PolicyCase{"OffLetsAnyoneIn", false, {}, {{A, "10.0.0.2", G}, {A, "10.0.0.3", G}}, {}},
        PolicyCase{"LoopbackAlwaysIn", true, {}, {{Step::AdmitLoopback, "127.0.0.1", G}, {Step::AdmitLoopback, "::1", G}}, {}},
        PolicyCase{"ApprovedGoesOn", true, {"10.0.0.2"}, {{A, "10.0.0.2", G}, {A, "10.0.0.3", W}}, {"10.0.0.3"}},
        PolicyCase{"OneQuestionPerAddress", true, {}, {{A, "10.0.0.2", W}, {A, "10.0.0.2", W}, {A, "10.0.0.3", W}}, {"10.0.0.2", "10.0.0.3"}},
        PolicyCase{"AllowApproves", true, {}, {{A, "10.0.0.2", W}, {Step::Allow, "10.0.0.2"}, {A, "10.0.0.2", G}}, {}},
        PolicyCase{"DenyRefusesForTenMinutes", true, {},
                   {{A, "10.0.0.2", W}, {Step::Deny, "10.0.0.2"}, {A, "10.0.0.2", R}, {Step::Wait, "9"},
                    {A, "10.0.0.2", R}, {Step::Wait, "1"}, {A, "10.0.0.2", W}},
                   {"10.0.0.2"}},
        PolicyCase{"DenyWithdrawsAnApproval", true, {"10.0.0.2"}, {{Step::Deny, "10.0.0.2"}, {A, "10.0.0.2", R}}, {}},
        PolicyCase{"WaitingIsBounded", true, {},
                   {{A, "10.0.0.2", W}, {A, "10.0.0.3", W}, {A, "10.0.0.4", R}, {Step::Deny, "10.0.0.2"},
                    {A, "10.0.0.4", W}},
                   {"10.0.0.3", "10.0.0.4"}},
        PolicyCase{"DeniedTableIsBoundedOldestGoesFirst", true, {},
                   {{Step::Deny, "10.0.0.2"}, {Step::Wait, "1"}, {Step::Deny, "10.0.0.3"}, {Step::Deny, "10.0.0.4"},
                    {A, "10.0.0.2", W}, {A, "10.0.0.3", R}, {A, "10.0.0.4", R}},
                   {"10.0.0.2"}},
        PolicyCase{"ForgetClearsApprovals", true, {"10.0.0.2"}, {{Step::Forget, ""}, {A, "10.0.0.2", W}}, {"10.0.0.2"}},
        PolicyCase{"NobodyToAskRefuses", true, {"10.0.0.2"},
                   {{Step::NoAsker, ""}, {A, "10.0.0.3", R}, {A, "10.0.0.2", G}}, {}},
        PolicyCase{"GoneAddressLeavesItsPlace", true, {},
                   {{A, "10.0.0.2", W}, {A, "10.0.0.3", W}, {Step::Withdraw, "10.0.0.2"}, {Step::Withdraw, "10.0.0.9"},
                    {A, "10.0.0.4", W}},
                   {"10.0.0.3", "10.0.0.4"}},
        PolicyCase{"QuestionExpiresAfterAMinute", true, {},
                   {{A, "10.0.0.2", W}, {Step::WaitSeconds, "30"}, {A, "10.0.0.3", W}, {A, "10.0.0.4", R},
                    {Step::WaitSeconds, "30"}, {A, "10.0.0.4", W}, {Step::WaitSeconds, "29"}, {A, "10.0.0.5", R},
                    {Step::WaitSeconds, "1"}, {A, "10.0.0.2", W}},
                   {"10.0.0.4", "10.0.0.2"}},
        PolicyCase{"OneAddressOfASourceWaits", true, {},
                   {{A, "fd00::1", W, "fd00::/64"}, {A, "fd00::2", R, "fd00::/64"}, {A, "fd00::1", W, "fd00::/64"},
                    {A, "fd01::1", W, "fd01::/64"}},
                   {"fd00::1", "fd01::1"}},
        PolicyCase{"TurningOffLetsWaitingAddressesIn", true, {}, {{A, "10.0.0.2", W}, {Step::AskOff, ""}, {A, "10.0.0.2", G}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Admitting a waiting address again adds neither an event nor a log line, while refusing a denied
// one is logged but raises no event.
TEST(Approval, EventsAndLogLines) {
  StepClock clock;
  ApprovalPolicy policy(clock);
  policy.Load(true, {});
  std::vector<std::string> events;
  policy.Subscribe([&](const ApprovalEvent& e) { events.push_back(std::to_string(static_cast<int>(e.kind)) + e.address); });
  log::Capture capture;
  (void)policy.Admit("10.0.0.2", false);
  (void)policy.Admit("10.0.0.2", false);
  policy.Allow("10.0.0.2");
  (void)policy.Admit("10.0.0.3", false);
  policy.Deny("10.0.0.3");
  (void)policy.Admit("10.0.0.3", false);
  policy.Forget();
  EXPECT_EQ(events, (std::vector<std::string>{"010.0.0.2", "110.0.0.2", "010.0.0.3", "210.0.0.3", "3"}));
  EXPECT_EQ(capture.Messages(), (std::vector<std::string>{
                                 "phone at 10.0.0.2 waits for approval",
                                 "phone at 10.0.0.2 approved",
                                 "phone at 10.0.0.3 waits for approval",
                                 "phone at 10.0.0.3 denied",
                                 "phone at 10.0.0.3 refused: denied recently",
                             }));
  // Loopback may go on although this address was never admitted or approved.
  EXPECT_TRUE(policy.MayGoOn("10.0.0.9", true));
  EXPECT_FALSE(policy.MayGoOn("10.0.0.2", false)) << "forgotten";
  EXPECT_EQ(policy.Approved(), std::vector<std::string>{});
}

TEST(Approval, ExpiredAndGoneQuestionsAreWithdrawn) {
  StepClock clock;
  ApprovalPolicy policy(clock);
  policy.Load(true, {});
  std::vector<std::string> events;
  policy.Subscribe([&](const ApprovalEvent& e) { events.push_back(std::to_string(static_cast<int>(e.kind)) + e.address); });
  log::Capture capture;
  (void)policy.Admit("10.0.0.2", false);
  (void)policy.Admit("10.0.0.3", false);
  policy.Withdraw("10.0.0.3");
  clock.Sleep(60s);
  // At exactly 60 s the question has already expired; the limit is not one second later.
  EXPECT_EQ(policy.Waiting(), std::vector<std::string>{});
  (void)policy.Admit("10.0.0.4", false);
  // Kind 5 is a withdrawal, raised alike for a phone that left and for a question nobody answered.
  // The expired question's event comes before the next address is asked about, so a subscriber
  // never sees the new question first.
  EXPECT_EQ(events, (std::vector<std::string>{"010.0.0.2", "010.0.0.3", "510.0.0.3", "510.0.0.2", "010.0.0.4"}));
  EXPECT_TRUE(capture.Contains("phone at 10.0.0.3 waits no more: it went away"));
  EXPECT_TRUE(capture.Contains("phone at 10.0.0.2 waits no more: nobody answered"));
}

// The gate over a registry, its closing jobs run when the test polls the I/O context.
struct GateRig {
  using Id = ApprovalGate::Id;
  using Why = ConnectionRegistry::Why;

  GateRig() { gate.Open(); }

  // A connection from `address` (its own source); its closes are recorded by id.
  Id Connect(const std::string& address) {
    // The close callback has to be handed over before Admit returns the id it should record, so
    // both share a slot that is filled in afterwards.
    auto slot = std::make_shared<Id>();
    auto id = registry.Admit(address, address, [this, slot](Why why) {
      (why == Why::Shut ? shut : evicted).push_back(*slot);
    });
    EXPECT_TRUE(id);
    *slot = id.value_or(0);
    return *slot;
  }
  // The id is stored before the gate is entered, so the caller has it even when the answer is
  // Refuse and can still end the connection with Gone.
  Admission Enter(const std::string& address, Id& id, bool loopback = false) {
    id = Connect(address);
    return gate.Enter(id, loopback);
  }
  // The connection ends, as a connection's destructor ends it.
  void Gone(Id id) {
    gate.Leave(id);
    registry.Remove(id);
  }

  StepClock clock;
  ApprovalPolicy policy{clock};
  asio::io_context io;
  // As the runtime's: polling an empty context does not stop it.
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  ConnectionRegistry registry{{.perAddress = 4, .total = 16}};
  // Declared after the policy, registry and context it refers to, so it is destroyed before them.
  ApprovalGate gate{&policy, registry, io};
  std::vector<Id> shut;
  std::vector<Id> evicted;
};
class GateTest : public ::testing::Test, public GateRig {};

// Phones that waited and went away leave the list empty for the next; one nobody answers is
// dropped after a minute, and its connections closed.
TEST_F(GateTest, QuestionsLeaveWithTheirLastConnectionOrAfterAMinute) {
  policy.Load(true, {});
  std::vector<Id> ids(13);
  // The policy's default limits apply here: eight addresses fill the list, and ids[i] belongs to
  // 10.0.0.i.
  for (Id i = 1; i <= 8; ++i) EXPECT_EQ(Enter("10.0.0." + std::to_string(i), ids[i]), Admission::Wait);
  EXPECT_EQ(Enter("10.0.0.9", ids[9]), Admission::Refuse) << "the list is full";
  EXPECT_EQ(Enter("10.0.0.1", ids[10]), Admission::Wait) << "a second connection of a waiting phone";
  for (Id i = 1; i <= 8; ++i) Gone(ids[i]);
  EXPECT_EQ(policy.Waiting(), std::vector<std::string>{"10.0.0.1"}) << "its second connection is still there";
  Gone(ids[10]);
  EXPECT_EQ(Enter("10.0.0.9", ids[11]), Admission::Wait) << "the ninth phone is asked";
  EXPECT_EQ(policy.Waiting(), std::vector<std::string>{"10.0.0.9"});
  io.poll();
  // The withdrawals above concerned addresses whose connections had all left, so polling finds
  // nothing to close.
  EXPECT_EQ(shut, std::vector<Id>{});

  clock.Sleep(60s);
  EXPECT_EQ(Enter("10.0.0.10", ids[12]), Admission::Wait);
  EXPECT_EQ(shut, std::vector<Id>{}) << "closed on the I/O thread, not within the decision";
  io.poll();
  EXPECT_EQ(shut, std::vector<Id>{ids[11]}) << "the phone nobody answered is closed";
  EXPECT_EQ(policy.Waiting(), std::vector<std::string>{"10.0.0.10"});
}

// Which listed connections each decision closes: a waiting phone, an approved one, a program
// of this computer, and a phone that never said hello.
TEST(ApprovalGate, EachDecisionClosesTheConnectionsItConcerns) {
  using Id = GateRig::Id;
  struct Case {
    const char* name;
    void (*decide)(ApprovalPolicy&);
    std::vector<int> closed;  // indexes into {waiting, approved, loopback, unlisted}
  };
  const Case cases[] = {
      {"deny the approved", [](ApprovalPolicy& p) { p.Deny("10.0.0.2"); }, {1}},
      {"deny the waiting", [](ApprovalPolicy& p) { p.Deny("10.0.0.1"); }, {0}},
      {"deny loopback", [](ApprovalPolicy& p) { p.Deny("127.0.0.1"); }, {}},
      {"forget", [](ApprovalPolicy& p) { p.Forget(); }, {0, 1}},
      {"withdraw the waiting", [](ApprovalPolicy& p) { p.Withdraw("10.0.0.1"); }, {0}},
      {"allow the waiting", [](ApprovalPolicy& p) { p.Allow("10.0.0.1"); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case, since a denial or a forgetting would carry over into the next one.
    GateRig rig;
    rig.policy.Load(true, {"10.0.0.2"});
    std::vector<Id> ids(4);
    EXPECT_EQ(rig.Enter("10.0.0.1", ids[0]), Admission::Wait);
    EXPECT_EQ(rig.Enter("10.0.0.2", ids[1]), Admission::Allow);
    EXPECT_EQ(rig.Enter("127.0.0.1", ids[2], true), Admission::Allow);
    ids[3] = rig.Connect("10.0.0.2");
    c.decide(rig.policy);
    EXPECT_EQ(rig.shut, std::vector<Id>{}) << "nothing is closed on the deciding thread";
    rig.io.poll();
    std::vector<Id> expected;
    for (int i : c.closed) expected.push_back(ids[i]);
    EXPECT_EQ(rig.shut, expected);
    // Nothing was removed from the registry in between, so a repeated decision would record a
    // second close if the gate still listed the connection.
    c.decide(rig.policy);
    rig.io.poll();
    EXPECT_EQ(rig.shut, expected) << "a closed connection is no longer listed";
  }
}

// A denial that comes after the policy's answer, before the hello's handling has ended, still
// closes the connection; a question withdrawn as the last connection of an address left does
// not close the one that came after it and waits on a new question.
TEST_F(GateTest, DecisionsCloseExactlyWhatEnteredBeforeThem) {
  policy.Load(true, {});
  std::thread denier;
  const int watch = policy.Subscribe([&](const ApprovalEvent& e) {
    // On the entering thread, within Admit: the denial comes from another thread meanwhile.
    if (e.kind == ApprovalEvent::Kind::Asked && e.address == "10.0.0.1") {
      denier = std::thread([&] { policy.Deny("10.0.0.1"); });
      // Joining here makes the denial complete before Admit returns. It also requires that
      // subscribers are called without a lock that Deny needs; otherwise this join would never
      // end.
      denier.join();
    }
  });
  Id first = 0;
  // The answer is still Wait, as it was decided before the denial; the close arrives with the poll
  // below.
  EXPECT_EQ(Enter("10.0.0.1", first), Admission::Wait);
  // The callback refers to locals of this test, while the policy belongs to the fixture and
  // outlives them.
  policy.Unsubscribe(watch);
  io.poll();
  EXPECT_EQ(shut, std::vector<Id>{first});
  Gone(first);

  Id gone = 0, next = 0;
  EXPECT_EQ(Enter("10.0.0.3", gone), Admission::Wait);
  Gone(gone);  // withdraws the question: its closing job is still to come
  EXPECT_EQ(Enter("10.0.0.3", next), Admission::Wait);
  // Runs the closing job left by the withdrawal, at a time when a newer connection of the same
  // address is listed; that one must stay open.
  io.poll();
  EXPECT_EQ(shut, std::vector<Id>{first});
  EXPECT_EQ(policy.Waiting(), std::vector<std::string>{"10.0.0.3"});
}

// A listed connection closed to make room still takes its question with it when it goes.
TEST_F(GateTest, AnEvictedConnectionStillWithdrawsItsQuestion) {
  ConnectionRegistry small{{.perAddress = 4, .total = 1}};
  ApprovalGate smallGate{&policy, small, io};
  smallGate.Open();
  policy.Load(true, {});
  const auto id = small.Admit("10.0.0.1", "10.0.0.1", [&](Why why) { EXPECT_EQ(why, Why::Evicted); });
  ASSERT_TRUE(id);
  EXPECT_EQ(smallGate.Enter(*id, false), Admission::Wait);
  // With a total of one, this second connection pushes out the first, whose callback is told
  // Evicted.
  ASSERT_TRUE(small.Admit("10.0.0.2", "10.0.0.2", {}));
  EXPECT_EQ(small.Total(), 1);
  EXPECT_EQ(small.Count("10.0.0.1"), 0) << "room is made at once";
  // Eviction frees the registry's place but not the question, which stays until the connection's
  // own Leave.
  EXPECT_EQ(policy.Waiting(), std::vector<std::string>{"10.0.0.1"});
  smallGate.Leave(*id);
  small.Remove(*id);
  EXPECT_EQ(policy.Waiting(), std::vector<std::string>{});
}

// Once shut, no decision reaches the I/O context: the runtime shuts the gate before its
// context goes. Decisions from another thread while connections enter and leave post only.
TEST_F(GateTest, ShutGateSendsNothingAndDecisionsFromAnotherThreadPostOnly) {
  policy.Load(true, {});
  std::atomic<bool> done{false};
  std::thread decider([&] {
    // Even turns forget and odd turns deny. These calls only queue jobs, so `shut` is written
    // solely by the thread that polls below.
    for (int i = 0; i < 2000 && !done; ++i) i % 2 ? policy.Deny("10.0.0.1") : policy.Forget();
  });
  for (int i = 0; i < 200; ++i) {
    Id id = 0;
    (void)Enter("10.0.0.1", id);
    io.poll();
    Gone(id);
  }
  done = true;
  decider.join();
  // Empties the queue before the gate is shut; the final poll returns the number of handlers it
  // ran, so 0 then proves that the two later decisions queued nothing.
  io.poll();
  gate.Shut();
  policy.Forget();
  policy.Deny("10.0.0.5");
  EXPECT_EQ(io.poll(), 0u);
}

// Each source's share and the total, per minute; what was left out is counted in the next
// minute's first line, and a repeated event is written once a minute with its count.
TEST(LogBudget, SharesPerSourceAndInAllThenCounts) {
  StepClock clock;
  LogBudget budget(clock, {.perSource = 5, .total = 8, .period = 60s});
  log::Capture capture;
  int written = 0;
  for (int i = 0; i < 10; ++i) written += budget.Line("10.0.0.2", "a" + std::to_string(i));
  EXPECT_EQ(written, 5);
  for (int i = 0; i < 10; ++i) written += budget.Line("fd00::/64", "b" + std::to_string(i));
  // The second source gets only 3 of its 5 lines, because the first has used 5 of the 8 allowed in
  // all.
  EXPECT_EQ(written, 8) << "the total is spent";
  // Refused because the minute's total is spent, though this event was not written yet; the three
  // calls are counted for its next line.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(budget.Repeated("http", "closed"));
  clock.Sleep(60s);
  EXPECT_TRUE(budget.Repeated("http", "closed"));
  // Here the total is not spent: the event was already written in this minute, so these four are
  // only counted.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(budget.Repeated("http", "closed"));
  EXPECT_TRUE(budget.Line("10.0.0.2", "a again"));
  clock.Sleep(60s);
  EXPECT_TRUE(budget.Repeated("http", "closed"));
  const std::vector<std::string> lines = capture.Messages();
  // Eight lines in the first minute, three in the second (the count of left-out lines, "closed",
  // "a again") and one in the third.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[4], "a4");
  EXPECT_EQ(lines[7], "b2");
  // Five lines of the first source and seven of the second make 12; the three repeated events are
  // not among them, as they have their own count.
  EXPECT_EQ(lines[8], "12 log lines about peers left out (too many in a minute)");
  EXPECT_EQ(lines[9], "closed (and 3 times more since it was last written)");
  EXPECT_EQ(lines[10], "a again");
  EXPECT_EQ(lines[11], "closed (and 4 times more since it was last written)");
}

}  // namespace
}  // namespace orvane::server
