#include "server/runtime.h"

#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <random>
#include <thread>
#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "phone.h"
#include "protocol/messages.h"
#include "recording_controller.h"
#include "server/dispatch.h"
#include "server/platform.h"
#include "server/worker_shares.h"
#include "test_support.h"
#include "support/log.h"
#include "support/system.h"

namespace orvane::server {
namespace {

using testing::Eventually;
using testing::Hello;
using testing::kPing;
using testing::Phone;
using testing::RecordingController;
using Calls = std::vector<std::string>;
using namespace std::chrono_literals;

struct RecordingLaser {
  std::mutex mu;
  Calls calls;
  void Add(std::string c) {
    std::lock_guard lock(mu);
    calls.push_back(std::move(c));
  }
  Calls Get() {
    std::lock_guard lock(mu);
    return calls;
  }
  laser::CommandSink Sink() {
    return [this](laser::Command command) {
      struct Name {
        std::string operator()(laser::Show) const { return "Show"; }
        std::string operator()(laser::Hide) const { return "Hide"; }
        std::string operator()(laser::Calibrate) const { return "Calibrate"; }
        std::string operator()(const laser::Move& m) const {
          return "Move(" + RecordingController::Num(m.pitch) + "," + RecordingController::Num(m.yaw) + ")";
        }
      };
      Add(std::visit(Name{}, command));
    };
  }
};

class RuntimeTest : public ::testing::Test {
 protected:
  void Start(RuntimeOptions o = {}) {
    if (!o.laser) o.laser = laser.Sink();
    rt = std::make_unique<Runtime>(0, ctrl, std::move(o));
    ASSERT_TRUE(rt->Start(Context::Background()).Ok());
    port = rt->ListeningPort();
  }
  void SetUp() override { Start(); }

  // A phone past the greeting and the hello gate.
  std::unique_ptr<Phone> Verified() {
    auto p = std::make_unique<Phone>(port);
    EXPECT_TRUE(p->Connected());
    p->Line();
    p->Line();
    p->SendLine(Hello());
    p->SendLine(kPing);
    EXPECT_NE(p->Line().find("pong"), std::string::npos);
    return p;
  }
  // Once a bad line is answered, the handler is back at reading: what the server does next
  // (a stop, say) is seen at the next accepted line, not by the ping before.
  void Settle(Phone& p) {
    p.SendLine("{");
    EXPECT_NE(p.Line().find("invalid json"), std::string::npos);
  }

  log::Capture logs;
  std::shared_ptr<RecordingController> ctrl = std::make_shared<RecordingController>();
  RecordingLaser laser;
  std::unique_ptr<Runtime> rt;
  int64_t port = 0;
};

TEST_F(RuntimeTest, GreetingIsOneWelcomeAndOneConnectedLine) {
  Phone p(port);
  std::string host = sys::HostName().value_or("Orvane-Server");
  std::string os(platform::kHostOS);
  std::string first = p.Line();
  std::string second = p.Line();
  EXPECT_EQ(first, protocol::Welcome(host, os));
  EXPECT_EQ(second, protocol::Connected(os));
  EXPECT_EQ(p.Line(200ms), "") << "nothing more until the phone speaks";
#ifdef _WIN32
  EXPECT_EQ(os, "windows");
#endif
}

struct GateCase {
  const char* name;
  std::vector<std::string> lines;
  bool closes;
};
class HelloGateTest : public RuntimeTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(HelloGateTest, ClosesWithoutReplyOrLog) {
  Phone p(port);
  p.Line();
  p.Line();
  for (const auto& l : GetParam().lines) p.SendLine(l);
  std::string line;
  if (GetParam().closes) {
    EXPECT_EQ(p.Next(line), Phone::Read::Closed) << "unexpected reply " << line;
    EXPECT_TRUE(Eventually([&] { return rt->ActiveConnections() == 0; }));
    for (const auto& m : logs.Messages()) {
      EXPECT_EQ(m.find("client read error"), std::string::npos) << m;
      EXPECT_EQ(m.find("client disconnected"), std::string::npos) << m;
    }
  } else {
    p.SendLine(kPing);
    EXPECT_NE(p.Line().find("pong"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Gate, HelloGateTest,
    ::testing::Values(
        GateCase{"probe_first", {R"({"type":"probe"})"}, true},
        GateCase{"ping_before_hello", {kPing}, true},
        GateCase{"wrong_app_code", {R"({"type":"hello","appCode":"nope"})"}, true},
        GateCase{"no_app_code", {R"({"type":"hello"})"}, true},
        GateCase{"move_before_hello", {R"({"type":"move","x":1,"y":1})"}, true},
        GateCase{"probe_after_hello", {Hello(), R"({"type":"probe"})"}, true},
        GateCase{"hello_opens_gate", {Hello()}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// What a web page can make a browser send to this port: its request carries a hello and
// commands in its body. The connection closes at the request's first line, with no reply and
// nothing typed, and the log says so once.
struct BrowserCase {
  const char* name;
  std::string bytes;
};
class BrowserTest : public RuntimeTest, public ::testing::WithParamInterface<BrowserCase> {};

std::string BrowserBody() { return Hello() + "\n" + R"({"type":"key","key":"a"})" + "\n" + R"({"type":"move","x":5,"y":5})" + "\n"; }

TEST_P(BrowserTest, ClosesWithoutReplyOrInput) {
  for (int round = 0; round < 2; ++round) {
    Phone p(port);
    p.Line();
    p.Line();
    p.Send(GetParam().bytes);
    // Only a JSON line before the request is answered, as always.
    std::string line;
    if (GetParam().bytes[0] == '{') { EXPECT_EQ(p.Line().rfind(R"({"message":"invalid json: )", 0), 0u); }
    EXPECT_EQ(p.Next(line), Phone::Read::Closed) << "replied: " << line;
  }
  Verified();  // every line before it was handled
  EXPECT_TRUE(ctrl->Calls().empty());
  int logged = 0;
  for (const auto& m : logs.Messages()) {
    logged += m == "closed a connection that speaks HTTP: a web page may be trying to control this computer";
    if (GetParam().bytes[0] != '{') { EXPECT_EQ(m.find("protocol error"), std::string::npos) << m; }
  }
  EXPECT_EQ(logged, 1) << "logged once, not per connection";
}

INSTANTIATE_TEST_SUITE_P(
    Requests, BrowserTest,
    ::testing::Values(
        BrowserCase{"form_text_plain",
                    "POST / HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nContent-Type: text/plain\r\nContent-Length: 120\r\n"
                    "Origin: http://evil.example\r\n\r\n" + BrowserBody()},
        BrowserCase{"fetch_no_cors",
                    "POST /x HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nConnection: keep-alive\r\nContent-Length: 120\r\n"
                    "Sec-Fetch-Mode: no-cors\r\n\r\n" + BrowserBody()},
        BrowserCase{"websocket_upgrade",
                    "GET /chat HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n" + BrowserBody()},
        BrowserCase{"preflight", "OPTIONS / HTTP/1.1\r\nHost: 127.0.0.1\r\nAccess-Control-Request-Method: PUT\r\n\r\n"},
        BrowserCase{"http2_preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n" + BrowserBody()},
        BrowserCase{"expect_continue",
                    "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\nContent-Length: 120\r\n\r\n" + BrowserBody()},
        // A header line after a line that was answered.
        BrowserCase{"header_after_bad_json", "{\n" "Host: 127.0.0.1\r\n" + BrowserBody()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RuntimeTest, BadLinesGetErrorRepliesAndKeepTheConnection) {
  Phone p(port);
  p.Line();
  p.Line();
  // Before the hello: answered, and the gate stays as it was.
  p.SendLine("{not json");
  EXPECT_EQ(p.Line().rfind(R"({"message":"invalid json: )", 0), 0u);
  p.SendLine(Hello());
  struct {
    std::string line, reply;
  } cases[] = {
      {R"({"type":"move","x":1})", protocol::Error("missing x/y")},
      {R"({"type":"<&>"})", R"({"message":"unsupported type \"\u003c\u0026\u003e\"","type":"error"})" "\n"},
      {R"({"type":"click","button":"left","count":4})", protocol::Error("unsupported click count 4")},
      {"", ""},
  };
  for (const auto& c : cases) {
    p.SendLine(c.line);
    std::string got = p.Line();
    if (c.reply.empty()) {
      EXPECT_EQ(got.rfind(R"({"message":"invalid json: )", 0), 0u) << got;
    } else {
      EXPECT_EQ(got, c.reply);
    }
  }
  p.SendLine(kPing);
  EXPECT_EQ(p.Line(), protocol::PongFor(protocol::AppCode(), platform::kHostOS));
  bool logged = false;
  for (const auto& m : logs.Messages()) logged |= m.rfind("protocol error from 127.0.0.1:", 0) == 0;
  EXPECT_TRUE(logged);
}

struct DispatchCase {
  const char* name;
  std::vector<std::string> lines;
  Calls input;
  Calls laser;
};
class DispatchTest : public RuntimeTest, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(DispatchTest, MessageHasItsEffect) {
  auto p = Verified();
  for (const auto& l : GetParam().lines) p->SendLine(l);
  p->SendLine(kPing);  // laser calls happen before the pong is written
  p->Line();
  EXPECT_EQ(ctrl->WaitFor(GetParam().input.size()), GetParam().input);
  EXPECT_EQ(laser.Get(), GetParam().laser);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DispatchTest,
    ::testing::Values(
        DispatchCase{"move_then_click_flushes_first",
                     {R"({"type":"move","x":1,"y":2})", R"({"type":"click","button":"left"})"},
                     {"Move(1,2)", "Click(left)"}, {}},
        DispatchCase{"scroll", {R"({"type":"scroll","x":0,"y":-3})", R"({"type":"key","key":"a"})"},
                     {"Scroll(0,-3)", "KeyTap(a)"}, {}},
        DispatchCase{"click_variants",
                     {R"({"type":"click","button":"left","count":2})",
                      R"({"type":"click","button":"right","count":1})",
                      R"({"type":"click","button":"middle","action":"down","count":1})",
                      R"({"type":"click","button":"middle","action":"up"})",
                      R"({"type":"click","button":"left","action":"double"})"},
                     {"ClickCount(left,2)", "Click(right)", "ButtonDown(middle)", "ButtonUp(middle)",
                      "DoubleClick(left)"},
                     {}},
        DispatchCase{"key_tap_with_or_without_action",
                     {R"({"type":"key","key":"enter","action":"tap"})", R"({"type":"key","key":"enter"})"},
                     {"KeyTap(enter)", "KeyTap(enter)"}, {}},
        DispatchCase{"shortcut",
                     {R"({"type":"shortcut","key":"t","modifiers":["ctrl","shift"]})"},
                     {"Shortcut(ctrl+shift+t)"}, {}},
        DispatchCase{"laser",
                     {R"({"type":"laser","state":"on"})", R"({"type":"laser"})",
                      R"({"type":"laser","state":"off"})"},
                     {}, {"Show", "Hide"}},
        DispatchCase{"gyro",
                     {R"({"type":"gyro","action":"calibrate","pitch":1,"yaw":2})",
                      R"({"type":"gyro","pitch":0.5,"yaw":-0.25})"},
                     {}, {"Calibrate", "Move(0.5,-0.25)"}},
        DispatchCase{"second_hello_does_nothing", {Hello()}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A controller whose key taps and shortcuts wait for the test: the worker is busy while the
// phone sends.
class GatedController : public RecordingController {
 public:
  void KeyTap(const std::string& k) override {
    Wait();
    RecordingController::KeyTap(k);
  }
  void Shortcut(const std::vector<std::string>& mods, const std::string& k) override {
    Wait();
    RecordingController::Shortcut(mods, k);
  }
  void Wait() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return open; });
  }
  void Open() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
};

TEST_F(RuntimeTest, PingIsAnsweredWhileActionsAreQueued) {
  auto gated = std::make_shared<GatedController>();
  ctrl = gated;
  Start();
  auto p = Verified();
  for (int i = 0; i < 5; ++i) p->SendLine(R"({"type":"key","key":"a"})");
  p->SendLine(kPing);
  EXPECT_NE(p->Line().find("pong"), std::string::npos);
  EXPECT_TRUE(gated->Calls().empty()) << "the taps are still waiting";
  gated->Open();
  EXPECT_EQ(gated->WaitFor(5).size(), 5u);
}

// A laser sink whose Show holds the I/O thread until the test lets it go: whatever else
// falls due meanwhile is handled in one go afterwards.
class HoldingLaser {
 public:
  laser::CommandSink Sink() {
    return [this](laser::Command command) {
      if (!std::holds_alternative<laser::Show>(command)) return;
      std::unique_lock lock(mu_);
      const int me = held_++;
      cv_.notify_all();
      cv_.wait(lock, [&] { return released_ > me; });
    };
  }
  bool WaitHeld(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 10s, [&] { return held_ >= n; });
  }
  void Release() {
    std::lock_guard lock(mu_);
    ++released_;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int held_ = 0, released_ = 0;
};

// A line and the deadline's timer may fall due together while the I/O thread is busy with
// another connection. Whichever is handled first, the connection keeps a deadline: silent
// afterwards, it times out.
TEST_F(RuntimeTest, LineArrivingAsTheDeadlinePassesLeavesTheConnectionADeadline) {
  HoldingLaser holding;
  constexpr auto kDeadline = 300ms;
  Start({.laser = holding.Sink(), .readDeadline = kDeadline});
  auto a = Verified();
  auto b = Verified();
  auto c = Verified();
  const std::string laserOn = R"({"type":"laser","state":"on"})";
  c->SendLine(laserOn);
  ASSERT_TRUE(holding.WaitHeld(1));
  a->SendLine(kPing);
  std::this_thread::sleep_for(20ms);
  b->SendLine(laserOn);
  std::this_thread::sleep_for(20ms);
  holding.Release();  // a's ping, then b's laser line, read in one go
  EXPECT_NE(a->Line().find("pong"), std::string::npos);
  ASSERT_TRUE(holding.WaitHeld(2));  // b holds the I/O thread; a's pong is on its way
  a->SendLine(kPing);
  std::this_thread::sleep_for(kDeadline + 100ms);  // a's deadline passes with its ping unread
  holding.Release();
  // The ping may be answered or cut off by the deadline; either way the silent connection ends.
  EXPECT_TRUE(a->ClosedByServer(3s));
  EXPECT_TRUE(Eventually([&] { return logs.Contains("client read error: read timeout"); }));
}

TEST_F(RuntimeTest, LineLengthLimit) {
  auto p = Verified();
  // 65,535 bytes and a line feed: read and parsed like any line.
  std::string head = R"({"type":"ping","pad":")";
  std::string longest = head + std::string(65535 - head.size() - 2, 'x') + "\"}";
  ASSERT_EQ(longest.size(), 65535u);
  p->SendLine(longest);
  EXPECT_NE(p->Line().find("pong"), std::string::npos);
  // CR LF endings are the same as LF.
  p->Send(kPing + "\r\n");
  EXPECT_NE(p->Line().find("pong"), std::string::npos);
  // 65,536 bytes without a line feed end the connection.
  p->Send(std::string(65536, ' '));
  EXPECT_TRUE(p->ClosedByServer());
  EXPECT_TRUE(Eventually([&] { return logs.Contains("client read error: line longer than 65535 bytes"); }));
  EXPECT_TRUE(Eventually([&] { return rt->ActiveConnections() == 0; }));
}

TEST_F(RuntimeTest, LastLineWithoutLineFeedCounts) {
  auto p = Verified();
  p->Send(kPing);
  p->ShutdownSend();
  std::string line;
  EXPECT_EQ(p->Next(line), Phone::Read::Line);
  EXPECT_NE(line.find("pong"), std::string::npos);
  EXPECT_EQ(p->Next(line), Phone::Read::Closed);
}

TEST_F(RuntimeTest, ConnectionCountRisesAndFallsAfterClose) {
  std::vector<std::unique_ptr<Phone>> phones;
  for (int i = 1; i <= 3; ++i) {
    phones.push_back(std::make_unique<Phone>(port));  // never says hello
    EXPECT_TRUE(Eventually([&] { return rt->ActiveConnections() == i; }));
  }
  phones.clear();
  EXPECT_TRUE(Eventually([&] { return rt->ActiveConnections() == 0; }));
}

TEST_F(RuntimeTest, ConnectedAndDisconnectedAreLoggedOnce) {
  {
    auto p = Verified();
    p->SendLine(kPing);
    p->Line();
  }
  EXPECT_TRUE(Eventually([&] { return rt->ActiveConnections() == 0; }));
  int connected = 0, disconnected = 0;
  for (const auto& m : logs.Messages()) {
    connected += m.rfind("client connected: 127.0.0.1:", 0) == 0;
    disconnected += m.rfind("client disconnected: 127.0.0.1:", 0) == 0;
    EXPECT_EQ(m.find("client read error"), std::string::npos) << "a plain close is no error";
  }
  EXPECT_EQ(connected, 1);
  EXPECT_EQ(disconnected, 1);
}

TEST_F(RuntimeTest, SilentConnectionTimesOutQuietly) {
  Start({.readDeadline = 300ms});
  Phone silent(port);
  auto busy = Verified();  // a silent connection blocks no other
  busy->SendLine(kPing);
  EXPECT_NE(busy->Line().find("pong"), std::string::npos);
  EXPECT_TRUE(silent.ClosedByServer());
  EXPECT_TRUE(Eventually([&] { return logs.Contains("client read error: read timeout"); }));
}

// Lines renew the deadline, also when several come in one packet.
TEST_F(RuntimeTest, LinesKeepTheConnectionPastTheDeadline) {
  constexpr auto kDeadline = 400ms;
  Start({.readDeadline = kDeadline});
  auto p = Verified();
  for (int i = 0; i < 8; ++i) {  // about twice the deadline in all
    p->Send(kPing + "\n" + kPing + "\n");
    EXPECT_NE(p->Line().find("pong"), std::string::npos);
    EXPECT_NE(p->Line().find("pong"), std::string::npos);
    std::this_thread::sleep_for(kDeadline / 4);
  }
  p->SendLine(kPing);
  EXPECT_NE(p->Line().find("pong"), std::string::npos);
  EXPECT_FALSE(logs.Contains("client read error"));
}

// A phone streaming motion faster than it is applied: bursts of three move lines every 2 ms,
// for long enough that the reader reads the stream on the ticks' timer.
class StreamingTest : public RuntimeTest {
 protected:
  static constexpr const char* kMove = R"({"type":"move","x":1,"y":0})";
  // Sends `lines` move lines in bursts; returns how many were sent.
  int Stream(Phone& p, int lines) {
    int sent = 0;
    while (sent < lines) {
      p.Send(std::string(kMove) + "\n" + kMove + "\n" + kMove + "\n");
      sent += 3;
      std::this_thread::sleep_for(2ms);
    }
    return sent;
  }
  // Streams some 150 lines, about 100 ms; the lines sent.
  int StreamAWhile(Phone& p) { return Stream(p, 150); }
  // The sum of the x of the Move calls among `calls`, up to (not counting) the first call
  // `until`.
  static double MovedX(const Calls& calls, const std::string& until = "") {
    double x = 0;
    for (const auto& c : calls) {
      if (c == until) break;
      if (c.rfind("Move(", 0) == 0) x += std::stod(c.substr(5));
    }
    return x;
  }
};

// A click and a ping inside the stream come after the motion before them, no line is lost,
// and the timed reads renew the read deadline (the stream outlasts it).
TEST_F(StreamingTest, DenseStreamReadOnTheTicksTimerKeepsOrderAndDeadline) {
  constexpr auto kDeadline = 300ms;
  Start({.readDeadline = kDeadline});
  auto p = Verified();
  int sent = StreamAWhile(*p);
  const int beforeClick = sent;
  p->SendLine(R"({"type":"click","button":"left"})");
  sent += Stream(*p, 900);  // only motion, for well over twice the deadline
  p->SendLine(kPing);
  sent += Stream(*p, 300);
  EXPECT_NE(p->Line().find("pong"), std::string::npos);
  EXPECT_TRUE(Eventually([&] { return MovedX(ctrl->Calls()) == sent; })) << MovedX(ctrl->Calls()) << " of " << sent;
  EXPECT_EQ(MovedX(ctrl->Calls(), "Click(left)"), beforeClick);
  EXPECT_FALSE(logs.Contains("client read error"));
  p->SendLine(kPing);
  EXPECT_NE(p->Line().find("pong"), std::string::npos);
}

// The phone closes in the middle of a stream read on the timer: the connection ends at once,
// as any other, with all its motion applied.
TEST_F(StreamingTest, PhoneClosingWhileTheStreamIsReadOnTheTimerEndsTheConnection) {
  auto p = Verified();
  int sent = StreamAWhile(*p);
  sent += Stream(*p, 30);
  p->Close();
  EXPECT_TRUE(Eventually([&] { return rt->ActiveConnections() == 0; }));
  EXPECT_TRUE(Eventually([&] {
    for (const auto& m : logs.Messages()) {
      if (m.rfind("client disconnected: ", 0) == 0) return true;
    }
    return false;
  }));
  EXPECT_EQ(MovedX(ctrl->Calls()), sent);
  EXPECT_FALSE(logs.Contains("client read error"));
}

// A reset while the stream is read on the timer is reported as the read error it is, not as
// an orderly end.
TEST_F(StreamingTest, ResetWhileTheStreamIsReadOnTheTimerIsAReadError) {
#ifdef _WIN32
  // Wine's read without waiting gives the end of the stream after a reset (its waiting read
  // gives the reset); the rule tested is the same code on either system.
  GTEST_SKIP() << "Wine reports this reset as the orderly end";
#endif
  auto p = Verified();
  StreamAWhile(*p);
  Stream(*p, 30);
  p->Reset();
  EXPECT_TRUE(Eventually([&] { return rt->ActiveConnections() == 0; }));
  EXPECT_TRUE(logs.Contains("client read error: " + std::error_code(asio::error::connection_reset).message()));
}

// Stopping the server while a stream is read on the timer: no tick comes any more, and the
// next line ends the connection, as for a phone read as its lines come.
TEST_F(StreamingTest, StopWhileTheStreamIsReadOnTheTimerEndsTheConnectionAtItsNextLine) {
  auto p = Verified();
  StreamAWhile(*p);
  ASSERT_TRUE(rt->Stop().Ok());
  const std::size_t applied = ctrl->Calls().size();
  p->SendLine(kMove);
  EXPECT_TRUE(p->ClosedByServer());
  EXPECT_TRUE(Eventually([&] { return rt->ActiveConnections() == 0; }));
  EXPECT_LE(ctrl->Calls().size(), applied + 1) << "at most the flush of what came before the stop";
}

TEST_F(RuntimeTest, HeldButtonIsReleasedWhenTheConnectionEnds) {
  auto p = Verified();
  p->SendLine(R"({"type":"move","x":5,"y":0})");
  p->SendLine(R"({"type":"click","button":"left","action":"down"})");
  ctrl->WaitFor(2);
  p->Close();
  // (That the release follows the final flush is shown on the queue itself.)
  EXPECT_EQ(ctrl->WaitFor(3), (Calls{"Move(5,0)", "ButtonDown(left)", "ButtonUp(left)"}));
}

TEST_F(RuntimeTest, ReleasedButtonIsNotReleasedAgain) {
  auto p = Verified();
  p->SendLine(R"({"type":"click","button":"right","action":"down"})");
  p->SendLine(R"({"type":"click","button":"right","action":"up"})");
  ctrl->WaitFor(2);
  p->Close();
  EXPECT_TRUE(Eventually([&] { return rt->ActiveConnections() == 0; }));
  EXPECT_EQ(ctrl->Calls(), (Calls{"ButtonDown(right)", "ButtonUp(right)"}));
}

// An old connection that ends after the phone came back on a new one and started a drag
// does not let go of that drag; the new connection's end does.
TEST_F(RuntimeTest, ButtonPressedSinceByAnotherConnectionIsNotReleased) {
  auto old = Verified();
  old->SendLine(R"({"type":"click","button":"left","action":"down"})");
  ctrl->WaitFor(1);
  auto phone = Verified();
  phone->SendLine(R"({"type":"click","button":"left","action":"down"})");
  ctrl->WaitFor(2);
  old->Close();
  EXPECT_TRUE(Eventually([&] { return rt->ActiveConnections() == 1; }));
  EXPECT_EQ(ctrl->Calls(), (Calls{"ButtonDown(left)", "ButtonDown(left)"}));
  phone->Close();
  EXPECT_EQ(ctrl->WaitFor(3), (Calls{"ButtonDown(left)", "ButtonDown(left)", "ButtonUp(left)"}));
}

TEST_F(RuntimeTest, StopLeavesConnectionsUntilTheirNextAcceptedLine) {
  auto p = Verified();
  Settle(*p);
  ASSERT_TRUE(rt->Stop().Ok());
  EXPECT_FALSE(rt->Running());
  EXPECT_EQ(rt->ActiveConnections(), 1);
  p->SendLine("garbage");
  std::string answer = p->Line();
  EXPECT_EQ(answer.rfind(R"({"message":"invalid json: )", 0), 0u) << "still answered: " << answer;
  p->SendLine(R"({"type":"move","x":1,"y":1})");  // dispatched into a stopped queue, then closed
  EXPECT_TRUE(p->ClosedByServer());
  EXPECT_TRUE(Eventually([&] { return rt->ActiveConnections() == 0; }));
  EXPECT_TRUE(ctrl->Calls().empty()) << "motion after Stop moves nothing";

  Phone refused(port);
  EXPECT_FALSE(refused.Connected());
}

TEST_F(RuntimeTest, PingAfterStopIsAnsweredThenClosed) {
  auto p = Verified();
  Settle(*p);
  ASSERT_TRUE(rt->Stop().Ok());
  p->SendLine(kPing);
  EXPECT_NE(p->Line().find("pong"), std::string::npos);
  EXPECT_TRUE(p->ClosedByServer());
}

TEST_F(RuntimeTest, StartStopRestart) {
  Error again = rt->Start(Context::Background());
  EXPECT_EQ(again.Text(), "already running");
  EXPECT_TRUE(rt->Stop().Ok());
  EXPECT_TRUE(rt->Stop().Ok()) << "stopping a stopped runtime is no error";
  EXPECT_FALSE(rt->Running());

  RuntimeOptions o;
  o.laser = laser.Sink();
  Runtime fixed(port, ctrl, o);
  ASSERT_TRUE(fixed.Start(Context::Background()).Ok()) << "the same port again";
  EXPECT_TRUE(fixed.Running());
  EXPECT_TRUE(fixed.Stop().Ok());
  ASSERT_TRUE(fixed.Start(Context::Background()).Ok()) << "and again after a stop";
  Phone p(fixed.ListeningPort());
  EXPECT_NE(p.Line().find("welcome"), std::string::npos);
}

TEST_F(RuntimeTest, CancellingTheParentContextStopsTheQueues) {
  rt->Stop();
  auto [app, cancelApp] = Context::WithCancel(Context::Background());
  ASSERT_TRUE(rt->Start(app).Ok());
  port = rt->ListeningPort();
  auto p = Verified();
  Settle(*p);
  cancelApp();
  p->SendLine(R"({"type":"key","key":"a"})");
  EXPECT_TRUE(p->ClosedByServer());
  EXPECT_TRUE(ctrl->Calls().empty());
}

TEST_F(RuntimeTest, PortInUse) {
  Runtime other(port, ctrl, RuntimeOptions{.laser = laser.Sink()});
  Error err = other.Start(Context::Background());
  ASSERT_TRUE(err.Failed());
  EXPECT_TRUE(IsAddressInUse(err)) << err.Text();
  EXPECT_FALSE(other.Running());
  EXPECT_FALSE(IsAddressInUse(Error::Of("already running")));
}

// The laser sink is no default of the process: a runtime given none does not start.
TEST_F(RuntimeTest, WithoutALaserSinkTheRuntimeDoesNotStart) {
  Runtime other(0, ctrl, RuntimeOptions{});
  EXPECT_EQ(other.Start(Context::Background()).Text(), "no laser sink");
  EXPECT_FALSE(other.Running());
}

TEST_F(RuntimeTest, VerboseInputLogLines) {
  Start({.verboseInputLogs = true});
  auto p = Verified();
  p->SendLine(R"({"type":"move","x":1.5,"y":-0.25})");
  p->SendLine(R"({"type":"shortcut","key":"t","modifiers":["ctrl","shift"]})");
  p->SendLine(R"({"type":"click","button":"left","count":2})");
  p->SendLine(R"({"type":"laser"})");
  p->SendLine(R"({"type":"gyro","pitch":0.0001,"yaw":-2})");
  p->SendLine("{bad");
  p->Line();
  p->SendLine(kPing);
  p->Line();
  for (const char* want : {"MOVE dx=1.500 dy=-0.250", "SHORTCUT modifiers=[ctrl shift] key=t",
                           "CLICK button=left count=2", "LASER state=", "GYRO pitch=0.000 yaw=-2.000"}) {
    EXPECT_TRUE(logs.Contains(want)) << want;
  }
  bool rawLine = false, ping = false;
  for (const auto& m : logs.Messages()) {
    rawLine |= m.find("line={bad") != std::string::npos;
    ping |= m.rfind("PING from 127.0.0.1:", 0) == 0;
    EXPECT_EQ(m.find("HELLO"), std::string::npos);
  }
  EXPECT_TRUE(rawLine);
  EXPECT_TRUE(ping);
}

// Texts from the phone reach the log whole, a NUL byte inside them included.
TEST_F(RuntimeTest, VerboseLogLinesEscapeNulBytes) {
  Start({.verboseInputLogs = true});
  auto p = Verified();
  p->SendLine(R"({"type":"key","key":"a\u0000b"})");
  p->SendLine(R"({"type":"shortcut","key":"c\u0000d","modifiers":["e\u0000f"]})");
  p->SendLine(std::string("{bad\0line", 9));
  p->Line();
  p->SendLine(kPing);
  p->Line();
  using namespace std::string_literals;
  for (const std::string& want : {"KEY key=a\\x00b"s, "SHORTCUT modifiers=[e\\x00f] key=c\\x00d"s}) {
    EXPECT_TRUE(logs.Contains(want)) << want;
  }
  bool rawLine = false;
  for (const auto& m : logs.Messages()) rawLine |= m.ends_with(" line={bad\\x00line"s);
  EXPECT_TRUE(rawLine);
}

TEST_F(RuntimeTest, QuietInputLogByDefault) {
  auto p = Verified();
  p->SendLine(R"({"type":"move","x":1,"y":1})");
  p->SendLine("{bad");
  p->Line();
  for (const auto& m : logs.Messages()) {
    EXPECT_EQ(m.find("MOVE"), std::string::npos);
    EXPECT_EQ(m.find("PING"), std::string::npos);
    EXPECT_EQ(m.find("line="), std::string::npos);
  }
}

TEST_F(RuntimeTest, RandomAndTruncatedLinesGetErrorLines) {
  auto p = Verified();
  std::mt19937 rng(7);
  const std::string valid = R"({"type":"click","button":"left","action":"down","count":1})";
  std::string batch;
  constexpr int kLines = 2000;
  for (int i = 0; i < kLines; ++i) {
    std::string line;
    if (i % 2) {
      line = valid.substr(0, rng() % (valid.size() - 1));  // truncated: never complete
    } else {
      size_t n = rng() % 64;
      for (size_t k = 0; k < n; ++k) {
        char ch = static_cast<char>(rng() % 256);
        line += ch == '\n' ? ' ' : ch;
      }
      line.insert(0, "[");  // never a valid object
    }
    batch += line + "\n";
  }
  p->Send(batch);
  int errors = 0;
  for (int i = 0; i < kLines; ++i) {
    std::string l = p->Line();
    errors += l.rfind(R"({"message":)", 0) == 0 && l.find(R"("type":"error"})") != std::string::npos;
  }
  EXPECT_EQ(errors, kLines);
  p->SendLine(kPing);
  EXPECT_NE(p->Line().find("pong"), std::string::npos);
  EXPECT_TRUE(ctrl->Calls().empty());
}

TEST(VerboseFromEnv, OnlyExactlyOne) {
  EXPECT_TRUE(VerboseFromEnv("1"));
  for (const char* v : {"", "0", "true", "11", " 1", "1 "}) EXPECT_FALSE(VerboseFromEnv(std::string(v))) << v;
  EXPECT_FALSE(VerboseFromEnv(std::nullopt));
}

// Hostile peers: each limit under a bounded flood, with small limits and deadlines.

// Silent connections from other addresses neither fill the server nor lock a phone out:
// beyond an address's limit a connection is closed at once, and when the server is full the
// oldest connection without a hello makes room.
TEST_F(RuntimeTest, ConnectionLimitsKeepRoomForAPhone) {
  Start({.maxConnectionsPerAddress = 4, .maxConnections = 6});
  std::vector<std::unique_ptr<Phone>> flood;
  for (int i = 0; i < 10; ++i) flood.push_back(std::make_unique<Phone>(port, Phone::Options{.from = "127.0.0.2"}));
  for (int i = 4; i < 10; ++i) EXPECT_TRUE(flood[i]->ClosedByServer()) << "beyond the address's limit: " << i;
  EXPECT_TRUE(Eventually([&] { return rt->ActiveConnections() == 4; }));
  std::vector<std::unique_ptr<Phone>> others;
  for (int i = 0; i < 3; ++i) others.push_back(std::make_unique<Phone>(port, Phone::Options{.from = "127.0.0.3"}));
  auto phone = Verified();  // from 127.0.0.1, the server full of silent connections
  phone->SendLine(kPing);
  EXPECT_NE(phone->Line(3000ms).find("pong"), std::string::npos);
  EXPECT_TRUE(flood[0]->ClosedByServer()) << "the oldest without a hello made room";
  EXPECT_TRUE(flood[1]->ClosedByServer());
  EXPECT_FALSE(flood[2]->ClosedByServer(200ms));
  EXPECT_EQ(rt->ActiveConnections(), 6);
}

// The flood at full scale with the limits a real run has: 1,200 silent connections from
// another address, all kept open by the attacker, leave the server holding 16 of them, and
// a phone is greeted and answered at once.
void RaiseDescriptorLimit() {
#ifdef __linux__
  // This process holds both ends: room for the attacker's descriptors beyond the usual 1024.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
#endif
}

// Opens `s` and connects it from `from` (a loopback address of this machine) to the server.
std::error_code ConnectFrom(asio::ip::tcp::socket& s, const asio::ip::address& from, const asio::ip::address& to,
                            int64_t port) {
  std::error_code ec;
  s.open(from.is_v6() ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), ec);
  if (!ec) s.bind({from, 0}, ec);
  if (!ec) s.connect({to, static_cast<unsigned short>(port)}, ec);
  return ec;
}

// The address of flood source `a`: 127.0.0.2 on.
asio::ip::address FloodSource(int a) { return asio::ip::make_address_v4("127.0.0." + std::to_string(a + 2)); }

TEST_F(RuntimeTest, ThousandsOfSilentConnectionsFromAnotherAddressLeaveRoomForAPhone) {
  constexpr int kFlood = 1200;
  RaiseDescriptorLimit();
  Start();
  asio::io_context io;
  std::vector<asio::ip::tcp::socket> flood;
  flood.reserve(kFlood);
  int connected = 0;
  for (int i = 0; i < kFlood; ++i) {
    connected += !ConnectFrom(flood.emplace_back(io), FloodSource(0), asio::ip::address_v4::loopback(), port);
  }
  EXPECT_EQ(connected, kFlood);
  EXPECT_TRUE(Eventually([&] { return rt->ActiveConnections() == 16; })) << rt->ActiveConnections();
  // The server accepts each connection to learn its address and closes those beyond the
  // address's limit; the phone's waits behind them in the listen queue, which one busy core
  // (under Wine above all) takes many seconds to drain. The phone comes once the server has
  // closed every one it does not hold.
  std::vector<bool> closed(flood.size(), false);
  int closedCount = 0;
  for (auto& s : flood) {
    std::error_code ec;
    s.non_blocking(true, ec);
  }
  EXPECT_TRUE(Eventually(
      [&] {
        for (std::size_t i = 0; i < flood.size(); ++i) {
          if (closed[i]) continue;
          char buf[512];
          std::error_code ec;
          flood[i].read_some(asio::buffer(buf), ec);
          if (ec && ec != asio::error::would_block) {
            closed[i] = true;
            ++closedCount;
          }
        }
        return closedCount >= kFlood - 16;
      },
      120s))
      << closedCount << " of the flood closed";
  auto phone = Verified();
  phone->SendLine(kPing);
  EXPECT_NE(phone->Line(3000ms).find("pong"), std::string::npos);
  EXPECT_EQ(rt->ActiveConnections(), 17);
}

#ifdef __linux__

// Connections that said hello, from `sources` addresses, `each` from every one.
std::vector<asio::ip::tcp::socket> GreetedFlood(asio::io_context& io, const std::vector<std::string>& sources, int each,
                                               const asio::ip::address& to, int64_t port) {
  std::vector<asio::ip::tcp::socket> flood;
  for (const auto& from : sources) {
    for (int i = 0; i < each; ++i) {
      asio::ip::tcp::socket& s = flood.emplace_back(io);
      std::error_code ec = ConnectFrom(s, asio::ip::make_address(from), to, port);
      if (!ec) asio::write(s, asio::buffer(Hello() + "\n" + kPing + "\n"), ec);
    }
  }
  return flood;
}

// The time from a phone's connection to the pong after its hello: the phone is served.
std::chrono::milliseconds TimeToServe(int64_t port) {
  const auto start = std::chrono::steady_clock::now();
  Phone p(port);
  p.Line(20s);
  p.Line(20s);
  p.SendLine(Hello());
  p.SendLine(kPing);
  if (p.Line(20s).find("pong") == std::string::npos) return std::chrono::milliseconds::max();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// One host holding many addresses of its /64 counts as one source; a server full of
// connections that all said hello, from sources of equal shares, still takes a new phone:
// the largest source gives one up.
TEST_F(RuntimeTest, HostsWithManyAddressesOrHellosDoNotLockAPhoneOut) {
  // The addresses go on the loopback of a network namespace of this test's own (the test
  // run's namespace is shared with tests that look at its addresses): the test runs again
  // inside it.
  if (!std::getenv("ORVANE_TEST_OWN_NETNS")) {
    const char* inNetns = std::getenv("ORVANE_IN_NETNS");
    if (!inNetns || std::string(inNetns) != "1" || ::geteuid() != 0) GTEST_SKIP() << "adds addresses: run inside scripts/in-netns";
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string command = std::string("ORVANE_TEST_OWN_NETNS=1 unshare -n -- '") + self +
                                "' --gtest_filter=RuntimeTest.HostsWithManyAddressesOrHellosDoNotLockAPhoneOut";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return;
  }
  ASSERT_EQ(std::system("ip link set lo up"), 0);
  RaiseDescriptorLimit();
  std::vector<std::string> prefix, v4;
  for (int i = 1; i <= 16; ++i) {
    prefix.push_back("fd77::" + std::to_string(i));
    ASSERT_EQ(std::system(("ip -6 addr add " + prefix.back() + "/64 dev lo nodad").c_str()), 0);
    v4.push_back("127.0.0." + std::to_string(i + 1));
  }
  Start();
  asio::io_context io;
  {
    auto flood = GreetedFlood(io, prefix, 16, asio::ip::make_address("fd77::1"), port);
    EXPECT_TRUE(Eventually([&] { return rt->ActiveConnections() == 16; })) << rt->ActiveConnections();
    const auto served = TimeToServe(port);
    EXPECT_LT(served, 20s);
    std::printf("a phone beside 16 addresses of one /64 (256 connections tried): served in %lld ms\n",
                static_cast<long long>(served.count()));
  }
  EXPECT_TRUE(Eventually([&] { return rt->ActiveConnections() == 0; }));

  auto flood = GreetedFlood(io, v4, 16, asio::ip::address_v4::loopback(), port);
  EXPECT_TRUE(Eventually([&] { return rt->ActiveConnections() == 256; })) << rt->ActiveConnections();
  EXPECT_TRUE(Eventually([&] { return logs.Contains("client connected: 127.0.0.17:" + std::to_string(flood.back().local_endpoint().port())); }));
  const auto served = TimeToServe(port);
  EXPECT_LT(served, 20s);
  std::printf("a phone beside 256 connections that said hello, from 16 addresses: served in %lld ms\n",
              static_cast<long long>(served.count()));
  // One gave way to the phone, and the phone has gone.
  EXPECT_TRUE(Eventually([&] { return rt->ActiveConnections() == 255; })) << rt->ActiveConnections();
  char closedOne = 0;
  std::error_code ec;
  flood.front().non_blocking(false);
  std::string ignored(4096, 0);
  // The oldest of the first source gave way: its socket reaches the end after the replies.
  for (int i = 0; i < 8 && !ec; ++i) flood.front().read_some(asio::buffer(ignored), ec);
  closedOne = ec == asio::error::eof || ec == asio::error::connection_reset;
  EXPECT_TRUE(closedOne) << ec.message();
}

// The process's resident memory, in bytes.
int64_t ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<int64_t>(resident) * ::sysconf(_SC_PAGESIZE);
}

// 256 connections, each with a line buffer grown to its limit and a queue full of the
// biggest shortcuts, hold the memory only while they live: once they have closed, the process's resident
// memory is back within 20 MB of where it was.
TEST_F(RuntimeTest, MemoryOfManyHeavyConnectionsIsGivenBackWhenTheyClose) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator keeps freed memory and ignores malloc_trim";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "the sanitizer's allocator keeps freed memory and ignores malloc_trim";
#endif
#endif
  RaiseDescriptorLimit();
  // What is queued stays queued; what is applied later is not kept.
  class HeldShortcuts : public GatedController {
   public:
    void Shortcut(const std::vector<std::string>&, const std::string&) override { Wait(); }
  };
  auto gated = std::make_shared<HeldShortcuts>();
  ctrl = gated;
  Start();
  Verified();
  constexpr int kSources = 16, kEach = 16;
  std::string heavy = R"({"type":"shortcut","key":"t","modifiers":[)";
  for (int i = 0; i < 6000; ++i) heavy += R"("ctrl",)";
  heavy += R"("ctrl"]})" "\n";
  // The biggest shortcut a line may carry, as many as the queue's bytes allow.
  const std::string name(64, 'm');
  std::string biggest = R"({"type":"shortcut","key":")" + name + R"(","modifiers":[)";
  for (int i = 0; i < 8; ++i) biggest += (i ? ",\"" : "\"") + name + "\"";
  biggest += "]}\n";
  std::string lines = Hello() + "\n" + heavy + heavy;  // refused
  constexpr int kQueued = InputQueue::kMaxActionBytes / (9 * (sizeof(std::string) + 64));
  for (int i = 0; i < kQueued; ++i) lines += biggest;
  lines += kPing + "\n" + "{" + std::string(60000, ' ');  // a line that never ends
  const int64_t before = ResidentBytes();
  int64_t peak = before;
  {
    asio::io_context io;
    std::vector<asio::ip::tcp::socket> flood;
    for (int a = 0; a < kSources; ++a) {
      for (int i = 0; i < kEach; ++i) {
        std::error_code ec = ConnectFrom(flood.emplace_back(io), FloodSource(a), asio::ip::address_v4::loopback(), port);
        ASSERT_FALSE(ec) << ec.message();
      }
    }
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
      senders.emplace_back([&, t] {
        for (std::size_t i = t; i < flood.size(); i += 4) {
          std::error_code ec;
          asio::write(flood[i], asio::buffer(lines), ec);
        }
      });
    }
    for (auto& t : senders) t.join();
    // Every connection has read up to its ping: the pong has come.
    int served = 0;
    for (auto& s : flood) {
      std::string got;
      std::error_code ec;
      s.non_blocking(false);
      while (!ec && got.find("pong") == std::string::npos) {
        char chunk[4096];
        got.append(chunk, s.read_some(asio::buffer(chunk), ec));
      }
      served += got.find("pong") != std::string::npos;
    }
    EXPECT_EQ(served, kSources * kEach);
    peak = ResidentBytes();
  }
  gated->Open();
  EXPECT_TRUE(Eventually([&] { return rt->ActiveConnections() == 0; }));
  EXPECT_TRUE(Eventually([&] { return ResidentBytes() - before < (20 << 20); })) << (ResidentBytes() - before);
  std::printf("resident memory: %lld MB before, %lld MB with 256 heavy connections, %lld MB after they closed\n",
              static_cast<long long>(before >> 20), static_cast<long long>(peak >> 20),
              static_cast<long long>(ResidentBytes() >> 20));
}

// Many connections from many addresses, each saying hello and sending bad lines, write no
// more to the log than each address's share, and all of them no more than the total: a few
// tens of KB a minute, not the log's history.
TEST_F(RuntimeTest, LogFloodFromManyConnectionsStaysWithinItsBudget) {
  RaiseDescriptorLimit();
  Start();
  constexpr int kSources = 16, kEach = 16, kBad = 25;
  std::string lines = Hello() + "\n";
  for (int i = 0; i < kBad; ++i) lines += "{" + std::string(100, 'x') + "\n";
  lines += kPing + "\n";
  std::size_t sent = 0;
  for (int round = 0; round < 2; ++round) {
    asio::io_context io;
    std::vector<asio::ip::tcp::socket> flood;
    for (int a = 0; a < kSources; ++a) {
      for (int i = 0; i < kEach; ++i) {
        asio::ip::tcp::socket& s = flood.emplace_back(io);
        std::error_code ec = ConnectFrom(s, FloodSource(a), asio::ip::address_v4::loopback(), port);
        if (!ec) asio::write(s, asio::buffer(lines), ec);
        sent += lines.size();
      }
    }
    for (auto& s : flood) {  // until the pong: every line read
      std::string got;
      std::error_code ec;
      while (!ec && got.find("pong") == std::string::npos) {
        char chunk[4096];
        got.append(chunk, s.read_some(asio::buffer(chunk), ec));
      }
    }
  }
  EXPECT_TRUE(Eventually([&] { return rt->ActiveConnections() == 0; }));
  std::map<std::string, int> bySource;
  std::size_t bytes = 0;
  for (const auto& m : logs.Messages()) {
    bytes += m.size() + 20;  // with the date and time
    const auto at = m.find("127.0.0.");
    if (at != std::string::npos) ++bySource[m.substr(at, m.find(':', at) - at)];
  }
  for (const auto& [source, n] : bySource) EXPECT_LE(n, 40) << source;
  EXPECT_LE(logs.Messages().size(), 410u);
  std::printf("log: %zu lines, %zu bytes for %zu bytes sent by %d connections\n", logs.Messages().size(), bytes, sent,
              2 * kSources * kEach);
}

// A host whose connections' double clicks each hold a worker gets its share of the pool and
// no more: with 80 of them held, from 5 addresses, a phone's key is still typed at once.
TEST_F(RuntimeTest, HeldWorkersOfOneHostLeaveThePoolToAPhone) {
  RaiseDescriptorLimit();
  class HeldDoubleClicks : public RecordingController {
   public:
    void DoubleClick(input::MouseButton b) override {
      {
        std::unique_lock lock(mu);
        ++held;
        cv.wait(lock, [&] { return open; });
      }
      RecordingController::DoubleClick(b);
    }
    int Held() {
      std::lock_guard lock(mu);
      return held;
    }
    void Open() {
      std::lock_guard lock(mu);
      open = true;
      cv.notify_all();
    }
    std::mutex mu;
    std::condition_variable cv;
    int held = 0;
    bool open = false;
  };
  auto gated = std::make_shared<HeldDoubleClicks>();
  ctrl = gated;
  Start();
  constexpr int kSources = 5, kEach = 16;
  const std::string lines = Hello() + "\n" + R"({"type":"click","button":"left","action":"double"})" + "\n";
  asio::io_context io;
  std::vector<asio::ip::tcp::socket> flood;
  for (int a = 0; a < kSources; ++a) {
    for (int i = 0; i < kEach; ++i) {
      asio::ip::tcp::socket& s = flood.emplace_back(io);
      std::error_code ec = ConnectFrom(s, FloodSource(a), asio::ip::address_v4::loopback(), port);
      if (!ec) asio::write(s, asio::buffer(lines), ec);
    }
  }
  EXPECT_TRUE(Eventually([&] { return gated->Held() >= kSources * static_cast<int>(WorkerShares::kShare); }));
  auto phone = Verified();
  phone->SendLine(R"({"type":"key","key":"a"})");
  const auto typed = [&] {
    for (const auto& c : gated->Calls())
      if (c == "KeyTap(a)") return true;
    return false;
  };
  EXPECT_TRUE(Eventually(typed)) << "the phone's key waits behind " << gated->Held() << " held workers";
  EXPECT_EQ(gated->Held(), kSources * static_cast<int>(WorkerShares::kShare));
  gated->Open();
  EXPECT_EQ(gated->WaitFor(kSources * kEach + 1).size(), static_cast<std::size_t>(kSources * kEach + 1));
}
#endif

// A peer that never reads its replies is dropped once a reply has waited out the write
// deadline; another phone is served meanwhile, and the server stops reading the peer once
// its unwritten replies pass their bound, instead of keeping a reply for every line. Each
// reply echoes a long unknown type, so a few hundred lines fill the buffers between the two
// ends even where every write is slow (a ping's short pong would take some 100,000 writes
// under Wine).
TEST_F(RuntimeTest, PeerThatNeverReadsIsDroppedAtTheWriteDeadline) {
  Start({.writeDeadline = 300ms});
  Phone greedy(port, {.receiveBuffer = 4096});
  greedy.Line();
  greedy.Line();
  greedy.SendLine(Hello());
  const std::string line = R"({"type":")" + std::string(60000, 'x') + "\"}\n";
  constexpr int kLines = 2000;
  int sent = 0;
  std::thread sender([&] {
    while (sent < kLines && greedy.Send(line)) ++sent;  // blocks once the server stops reading
  });
  auto other = Verified();
  other->SendLine(kPing);
  EXPECT_NE(other->Line().find("pong"), std::string::npos);
  // Filling the socket buffers first can take a while on a busy machine, under Wine more so.
  EXPECT_TRUE(Eventually([&] { return logs.Contains("client write error: write timeout"); }, 60s));
  sender.join();
  // What the socket buffers hold (some 120 lines here), not what the server could read and
  // answer before the deadline (some 1,100 lines were it to read on).
  EXPECT_LT(sent, kLines / 4) << "the server read on while its replies could not be written";
  EXPECT_TRUE(Eventually([&] { return rt->ActiveConnections() == 1; }));
}

// One connection's queued actions hold about 64 KB at most: with the worker held on the
// first, the biggest shortcuts a line may carry (8 modifiers and a key of 64 bytes each) are
// no longer read once the queue's bytes are taken and one waits for room; a ping behind them
// waits too. A bigger shortcut is refused at once.
TEST_F(RuntimeTest, ShortcutFloodKeepsTheQueueBounded) {
  auto gated = std::make_shared<GatedController>();
  ctrl = gated;
  Start({.queueFullLimit = 60s, .verboseInputLogs = true});
  auto p = Verified();
  p->SendLine(R"({"type":"shortcut","key":"t","modifiers":["a","a","a","a","a","a","a","a","a"]})");
  EXPECT_EQ(p->Line(), protocol::Error("unsupported modifiers"));
  const std::string name(64, 'm');
  std::string line = R"({"type":"shortcut","key":")" + name + R"(","modifiers":[)";
  for (int i = 0; i < 8; ++i) line += (i ? ",\"" : "\"") + name + "\"";
  line += "]}\n";
  constexpr std::size_t kPerShortcut = 9 * (sizeof(std::string) + 64);  // what the queue counts
  constexpr int kQueued = InputQueue::kMaxActionBytes / kPerShortcut;
  static_assert(kQueued < static_cast<int>(InputQueue::kCapacity), "the bytes, not the count, are the bound");
  constexpr int kSent = kQueued + 40;
  std::string flood;
  for (int i = 0; i < kSent; ++i) flood += line;
  flood += kPing + "\n";
  std::thread sender([&] { p->Send(flood); });  // blocks while the server does not read
  const auto read = [&] {
    int n = 0;
    for (const auto& m : logs.Messages()) n += m.rfind("SHORTCUT ", 0) == 0;
    return n;
  };
  // One taken by the held worker, kQueued queued, one waiting for room.
  EXPECT_TRUE(Eventually([&] { return read() == kQueued + 2; })) << read();
  EXPECT_EQ(p->Line(300ms), "") << "the ping waits behind the shortcuts";
  EXPECT_EQ(read(), kQueued + 2);
  gated->Open();
  EXPECT_NE(p->Line().find("pong"), std::string::npos);
  sender.join();
  EXPECT_EQ(gated->WaitFor(kSent).size(), static_cast<std::size_t>(kSent)) << "nothing is lost";
}

// A desktop that takes a while for each key, as a real one paces its taps.
class SlowKeysController : public RecordingController {
 public:
  void KeyTap(const std::string& k) override {
    std::this_thread::sleep_for(2ms);
    RecordingController::KeyTap(k);
  }
  std::size_t Keys() const { return Calls().size(); }
};

std::string KeyLines(int n) {
  std::string lines;
  for (int i = 0; i < n; ++i) lines += R"({"type":"key","key":"a"})" "\n";
  return lines;
}

// A burst the desktop cannot take within the queue's limit ends the connection and drops
// what it queued, whether the phone stays (its queue full at every action) or half-closes
// after it: no key is applied once the connection has gone. A short burst before the phone's
// close is applied whole.
TEST_F(RuntimeTest, BurstBeyondTheQueueLimitEndsTheConnectionAndDropsTheRest) {
  auto slow = std::make_shared<SlowKeysController>();
  ctrl = slow;
  Start({.queueFullLimit = 200ms, .endDrainLimit = 200ms});
  constexpr int kBurst = 3000;  // some 6 s of typing
  for (bool halfClose : {false, true}) {
    slow->Clear();
    auto p = Verified();
    std::thread sender([&] {
      p->Send(KeyLines(kBurst));
      if (halfClose) p->ShutdownSend();
    });
    EXPECT_TRUE(p->ClosedByServer()) << (halfClose ? "half-closed" : "open");
    sender.join();
    ASSERT_TRUE(Eventually([&] { return rt->ActiveConnections() == 0; }));
    const std::size_t applied = slow->Keys();
    EXPECT_LT(applied, kBurst / 2u) << "the rest of the burst was dropped";
    std::printf("a burst of %d keys, %s: %zu applied\n", kBurst, halfClose ? "then a half-close" : "the phone staying", applied);
    Verified();  // a while later: the worker had every chance to go on
    EXPECT_EQ(slow->Keys(), applied) << "no key after the connection ended";
  }
  int stalled = 0;
  for (const auto& m : logs.Messages()) stalled += m.rfind("client input queue full for too long, connection closed: 127.0.0.1:", 0) == 0;
  EXPECT_EQ(stalled, 2);

  slow->Clear();
  auto p = Verified();
  p->Send(KeyLines(50));
  p->ShutdownSend();
  EXPECT_TRUE(p->ClosedByServer());
  EXPECT_EQ(slow->WaitFor(50).size(), 50u) << "what the queue held at the end of the stream is applied";
}

// A flood of bad lines logs at most 20 of them, each cut short, and then one count; verbose
// input lines cannot be forged by a line feed or an escape in a key.
TEST_F(RuntimeTest, FloodOfBadLinesKeepsTheLogBounded) {
  Start({.verboseInputLogs = true});
  auto p = Verified();
  p->SendLine(R"({"type":"key","key":"enter\n2026/01/01 00:00:00 client connected: \u001b[31m"})");
  std::string bad = "{" + std::string(60000, '\xff');
  for (int i = 0; i < 100; ++i) {
    p->SendLine(bad);
    EXPECT_NE(p->Line().find("invalid"), std::string::npos);
  }
  p->Close();
  EXPECT_TRUE(Eventually([&] { return rt->ActiveConnections() == 0; }));
  int errors = 0;
  std::size_t total = 0;
  bool counted = false, keyEscaped = false;
  for (const auto& m : logs.Messages()) {
    total += m.size();
    errors += m.rfind("protocol error from ", 0) == 0;
    counted |= m.rfind("80 more protocol errors from 127.0.0.1:", 0) == 0;
    keyEscaped |= m == "KEY key=enter\\n2026/01/01 00:00:00 client connected: \\x1b[31m";
    EXPECT_LE(m.size(), 500u);
    EXPECT_EQ(m.find('\n'), std::string::npos);
  }
  EXPECT_EQ(errors, 20);
  EXPECT_TRUE(counted);
  EXPECT_TRUE(keyEscaped);
  EXPECT_LT(total, 20000u);
}

}  // namespace
}  // namespace orvane::server
