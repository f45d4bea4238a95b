// The runtime asking before a new phone takes control. The phones reach the server from a
// non-loopback address of the test's network namespace (scripts/in-netns puts one on lo).
#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <atomic>
#include <condition_variable>
#include <thread>

#include "config/peers.h"
#include "phone.h"
#include "protocol/messages.h"
#include "recording_controller.h"
#include "server/approval.h"
#include "server/runtime.h"
#include "support/log.h"
#include "support/system.h"
#include "test_support.h"

namespace orvane::server {
namespace {

using testing::Eventually;
using testing::Hello;
using testing::kPing;
using testing::Phone;
using testing::RecordingController;
using namespace std::chrono_literals;

constexpr const char* kRemote = "169.254.77.7";
const std::string kMove = R"({"type":"move","x":3,"y":4})";
const std::string kKey = R"({"type":"key","key":"a"})";

bool HostHasAddress(const char* address) {
  asio::io_context io;
  asio::ip::tcp::acceptor probe(io);
  std::error_code ec;
  probe.open(asio::ip::tcp::v4(), ec);
  // The bind succeeds only if the address belongs to this host. Port 0 lets the system choose, so
  // a port already in use cannot cause a false no.
  if (!ec) probe.bind({asio::ip::make_address(address), 0}, ec);
  return !ec;
}

class ApprovalRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HostHasAddress(kRemote)) GTEST_SKIP() << "no " << kRemote << " here: run inside scripts/in-netns";
    policy.Load(true, {});
    StartRuntime();
  }
  void StartRuntime() {
    RuntimeOptions o;
    o.laser = [](laser::Command) {};
    o.approval = &policy;
    rt = std::make_unique<Runtime>(0, ctrl, std::move(o));
    ASSERT_TRUE(rt->Start(Context::Background()).Ok());
    port = rt->ListeningPort();
  }
  // A phone past its greeting that has sent its hello.
  std::unique_ptr<Phone> Greeted(const std::string& host) {
    auto p = std::make_unique<Phone>(host, port);
    EXPECT_TRUE(p->Connected());
    p->Line();
    p->Line();
    p->SendLine(Hello());
    return p;
  }
  // The pong proves every line before it was handled.
  void PingPong(Phone& p) {
    p.SendLine(kPing);
    EXPECT_NE(p.Line().find("pong"), std::string::npos);
  }

  log::Capture logs;
  // Declared before rt, which holds a pointer to it: members are destroyed in reverse order, so
  // the runtime goes first.
  ApprovalPolicy policy{RealClock()};
  std::shared_ptr<RecordingController> ctrl = std::make_shared<RecordingController>();
  std::unique_ptr<Runtime> rt;
  int64_t port = 0;
};

TEST_F(ApprovalRuntimeTest, WaitingPhoneIsAnsweredButControlsNothingUntilAllowed) {
  auto p = Greeted(kRemote);
  p->SendLine(kMove);
  p->SendLine(kKey);
  PingPong(*p);
  // A second connection from the same address waits on the same question.
  auto second = Greeted(kRemote);
  PingPong(*second);
  // Two connections, one entry: the question belongs to the address, not to the connection.
  EXPECT_EQ(policy.Waiting(), std::vector<std::string>{kRemote});
  EXPECT_TRUE(ctrl->Calls().empty());
  EXPECT_TRUE(logs.Contains(std::string("phone at ") + kRemote + " waits for approval"));

  policy.Allow(kRemote);
  p->SendLine(kKey);
  p->SendLine(kMove);
  PingPong(*p);
  // While waiting, the phone sent the move first and then the key; now it is the other way round.
  // A replay of the dropped lines would therefore show up as a leading Move(3,4).
  EXPECT_EQ(ctrl->WaitFor(2), (std::vector<std::string>{"KeyTap(a)", "Move(3,4)"}))
      << "the lines dropped while waiting never come back";
  // The second connection was never allowed by itself; the approval of its address covers it.
  second->SendLine(kKey);
  EXPECT_EQ(ctrl->WaitFor(3).back(), "KeyTap(a)");
}

TEST_F(ApprovalRuntimeTest, DenialClosesEveryConnectionOfTheAddressAndRefusesTheNext) {
  auto p = Greeted(kRemote);
  auto second = Greeted(kRemote);
  PingPong(*p);
  PingPong(*second);
  policy.Deny(kRemote);
  EXPECT_TRUE(p->ClosedByServer());
  EXPECT_TRUE(second->ClosedByServer());
  // A denied address can still connect and Greeted expects that; the server closes the connection
  // afterwards.
  auto again = Greeted(kRemote);
  EXPECT_TRUE(again->ClosedByServer());
  EXPECT_TRUE(logs.Contains(std::string("phone at ") + kRemote + " refused: denied recently"));
  EXPECT_TRUE(ctrl->Calls().empty());
}

TEST_F(ApprovalRuntimeTest, LoopbackGoesOnAndForgettingClosesPhonesNoLongerApproved) {
  policy.Allow(kRemote);
  auto remote = Greeted(kRemote);
  auto local = Greeted("127.0.0.1");
  remote->SendLine(kKey);
  PingPong(*remote);
  local->SendLine(kKey);
  PingPong(*local);
  EXPECT_EQ(ctrl->WaitFor(2).size(), 2u);
  // Takes back the approval given above. The loopback phone never needed one, so its connection
  // stays open and its next move still arrives.
  policy.Forget();
  EXPECT_TRUE(remote->ClosedByServer());
  local->SendLine(kMove);
  PingPong(*local);
  EXPECT_EQ(ctrl->WaitFor(3).back(), "Move(3,4)");
}

// A program of this computer that says hello first goes on without asking, as the phone tool
// does; one whose hello comes after other lines (what a page in a local browser could send
// if it got past the HTTP check) waits like a phone.
TEST_F(ApprovalRuntimeTest, LoopbackIsAskedAboutWhenItsHelloIsNotItsFirstLine) {
  auto local = Greeted("127.0.0.1");
  local->SendLine(kKey);
  PingPong(*local);
  EXPECT_EQ(ctrl->WaitFor(1), std::vector<std::string>{"KeyTap(a)"});

  Phone late("127.0.0.1", port);
  late.Line();
  late.Line();
  late.SendLine("{");
  EXPECT_NE(late.Line().find("invalid json"), std::string::npos);
  late.SendLine(Hello());
  late.SendLine(kKey);
  PingPong(late);
  EXPECT_EQ(policy.Waiting(), std::vector<std::string>{"127.0.0.1"});
  local->SendLine(kMove);
  PingPong(*local);
  EXPECT_EQ(ctrl->WaitFor(2).back(), "Move(3,4)") << "the first loopback phone goes on meanwhile";
  EXPECT_EQ(ctrl->Calls().size(), 2u);
}

// A controller whose key taps wait for the test, the first of them seen entering.
class GatedKeys : public RecordingController {
 public:
  void KeyTap(const std::string& k) override {
    {
      std::unique_lock lock(mu);
      ++entered;
      cv.notify_all();
      cv.wait(lock, [&] { return open; });
    }
    RecordingController::KeyTap(k);
  }
  bool Entered() {
    std::lock_guard lock(mu);
    return entered > 0;
  }
  void Open() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
  std::mutex mu;
  std::condition_variable cv;
  int entered = 0;
  bool open = false;
};

// Forgetting the approved phones stops a phone's typing: the key being typed ends, and
// nothing the phone had queued or sent is applied once the connection is closed (on the I/O
// thread, a moment after the decision: its queue stops before its socket closes).
TEST_F(ApprovalRuntimeTest, NoKeyIsAppliedAfterForgetting) {
  auto gated = std::make_shared<GatedKeys>();
  ctrl = gated;
  rt.reset();
  StartRuntime();
  policy.Allow(kRemote);
  auto p = Greeted(kRemote);
  PingPong(*p);
  std::string keys;
  for (int i = 0; i < 400; ++i) keys += kKey + "\n";
  p->Send(keys);  // the kernel holds what the server does not read
  ASSERT_TRUE(Eventually([&] { return gated->Entered(); }));
  policy.Forget();
  EXPECT_TRUE(p->ClosedByServer());
  gated->Open();
  ASSERT_TRUE(Eventually([&] { return rt->ActiveConnections() == 0; }));
  auto local = Greeted("127.0.0.1");
  PingPong(*local);
  EXPECT_EQ(ctrl->Calls(), std::vector<std::string>{"KeyTap(a)"}) << "only the key under way when forgotten";
}

// Decisions from another thread while the runtime goes away reach nothing of it: none is
// posted to its context once it has begun to go, and its connections leaving withdraw their
// questions without a deadlock.
TEST_F(ApprovalRuntimeTest, DecisionsWhileTheRuntimeGoesAwayTouchNothingOfIt) {
  for (int round = 0; round < 3; ++round) {
    policy.Allow(kRemote);
    auto approved = Greeted(kRemote);
    PingPong(*approved);
    // A denied address stays refused: each round's waiting phone has its own.
    const std::string from = "127.0.0." + std::to_string(2 + round);
    auto waiting = std::make_unique<Phone>(port, Phone::Options{.from = from.c_str()});
    waiting->Line();
    waiting->Line();
    waiting->SendLine("{");
    waiting->Line();
    waiting->SendLine(Hello());
    PingPong(*waiting);
    std::atomic<bool> gone{false};
    std::thread decider([&] {
      for (int i = 0; i < 100000 && !gone; ++i) i % 2 ? policy.Deny(from) : policy.Forget();
    });
    rt.reset();
    gone = true;
    decider.join();
    policy.Load(true, {});
    StartRuntime();
  }
}

// Eight phones that waited and went away leave no trace in the list: a ninth is still asked.
// (Programs of this computer whose hello follows another line wait like phones, each
// loopback address its own.)
TEST_F(ApprovalRuntimeTest, VanishedWaitingPhonesLeaveRoomForTheNext) {
  const auto waitingFrom = [&](const std::string& from) {
    auto p = std::make_unique<Phone>(port, Phone::Options{.from = from.c_str()});
    p->Line();
    p->Line();
    p->SendLine("{");
    p->Line();
    p->SendLine(Hello());
    PingPong(*p);
    return p;
  };
  std::vector<std::unique_ptr<Phone>> gone;
  for (int i = 2; i <= 9; ++i) gone.push_back(waitingFrom("127.0.0." + std::to_string(i)));
  EXPECT_EQ(policy.Waiting().size(), 8u);
  gone.clear();
  ASSERT_TRUE(Eventually([&] { return rt->ActiveConnections() == 0; }));
  auto ninth = waitingFrom("127.0.0.10");
  EXPECT_EQ(policy.Waiting(), std::vector<std::string>{"127.0.0.10"});
  EXPECT_TRUE(logs.Contains("phone at 127.0.0.10 waits for approval"));
}

TEST_F(ApprovalRuntimeTest, ARestartRemembersApprovals) {
  // The process id keeps test programs that run at the same time out of each other's folder.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("orvane-peers-" + std::to_string(::getpid()));
  const auto savedConfig = sys::GetEnv("XDG_CONFIG_HOME");
  // Sends the peers file to the temporary folder, so the test does not overwrite the user's own
  // approvals.
  ASSERT_TRUE(sys::SetEnv("XDG_CONFIG_HOME", folder.string()));
  auto p = Greeted(kRemote);
  PingPong(*p);
  policy.Allow(kRemote);
  ASSERT_TRUE(config::SavePeers({policy.Asking(), policy.Approved()}).Ok());
  // The phone and the old runtime go before the policy is loaded again, so nothing from the first
  // run is still using it.
  p.reset();
  ASSERT_TRUE(rt->Stop().Ok());
  rt.reset();

  auto peers = config::LoadPeers();
  ASSERT_TRUE(peers.Ok()) << peers.Error().Text();
  // What the file holds goes into the policy, so the key below gets through without another Allow.
  policy.Load(peers->AskBeforeNewPhones, peers->Approved);
  StartRuntime();
  auto again = Greeted(kRemote);
  again->SendLine(kKey);
  PingPong(*again);
  EXPECT_EQ(ctrl->WaitFor(1), std::vector<std::string>{"KeyTap(a)"});
  std::filesystem::remove_all(folder);
  // An empty optional means the variable was not set before, so it is removed again rather than
  // set to an empty string. The void casts give both branches the same type.
  savedConfig ? (void)sys::SetEnv("XDG_CONFIG_HOME", *savedConfig) : (void)sys::UnsetEnv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace orvane::server
