/*
 * Drives the mDNS engine with no sockets and no real clock: tests pass in encoded packets and
 * chosen instants, and read what would be sent from the results of Receive, Due, Reconfigure and
 * Close. Due hands out what is scheduled up to an instant and NextDue tells when the next item
 * falls due. Pauses come from a scripted random source, so send times can be compared exactly. A
 * new engine first probes for its name and then announces it; tests of its answers let that
 * start-up run out before sending queries.
 */
#include "discovery/engine.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "support/log.h"

namespace orvane::discovery {
namespace {

using namespace std::chrono_literals;
using TimePoint = Engine::TimePoint;
using A4 = std::array<uint8_t, 4>;
using A16 = std::array<uint8_t, 16>;

// Hands out the given numbers in turn (each taken modulo the asked range).
class FixedRandom : public Random {
 public:
  explicit FixedRandom(std::deque<uint32_t> v) : values_(std::move(v)) {}
  // Each call uses up one number, so the order in which the engine asks decides which pause gets
  // which value. Once the list is empty the result is 0, the shortest pause.
  uint32_t Below(uint32_t n) override {
    uint32_t v = values_.empty() ? 0 : values_.front();
    if (!values_.empty()) values_.pop_front();
    return v % n;
  }

 private:
  std::deque<uint32_t> values_;
};

// Fills the bytes between the head and the last one with zeros: {0xfe, 0x80} and 7 give fe80::7.
A16 V6(std::initializer_list<uint8_t> head, uint8_t last) {
  A16 a{};
  std::copy(head.begin(), head.end(), a.begin());
  a[15] = last;
  return a;
}

const A16 kLinkLocal = V6({0xfe, 0x80}, 7);
const A16 kGlobal = V6({0x20, 0x01, 0x0d, 0xb8}, 7);
const A16 kDeprecated = V6({0x20, 0x01, 0x0d, 0xb8}, 0x99);

const ServiceInfo kInfo{"DESKTOP-7", "_orvane._tcp", "local.", 8765,
                        {"proto=tcp", "product=Orvane", "mode=pointer"}, "DESKTOP-7"};
// The Wi-Fi (index 2) with a preferred and a deprecated global IPv6 address, and a VPN
// (index 3, IPv4 index 30 as Windows numbers it) a phone on the Wi-Fi cannot reach.
const std::vector<NetInterface> kInterfaces{
    {"wifi", 2, 2, true, true, {{{192, 168, 1, 7}, 24}}, {{kLinkLocal, 2, 64, true}, {kGlobal, 2, 64, true}, {kDeprecated, 2, 64, false}}},
    {"vpn", 3, 30, true, true, {{{10, 8, 0, 7}, 24}}, {}},
};
// Differs from a default time point, which is the clock's epoch, so an instant left unset cannot
// pass for the start.
const TimePoint kStart{std::chrono::hours(1)};

// An IPv4 address fills the first four bytes of the 16-byte field, and the v6 flag keeps its
// default.
SourceAddress From4(A4 a) {
  SourceAddress s;
  std::copy(a.begin(), a.end(), s.bytes.begin());
  return s;
}
SourceAddress From6(A16 a) { return SourceAddress{true, a}; }

const SourceAddress kPhone = From4({192, 168, 1, 20});

// Returns an empty message after a failed decode so the caller can go on. ASSERT_TRUE cannot be
// used here, as it needs a function returning void.
Message Decoded(const Outgoing& o) {
  auto m = Decode(o.packet);
  EXPECT_TRUE(m.Ok()) << m.Error().Text();
  return m.Ok() ? m.Value() : Message{};
}

// The type is PTR even when a test passes the instance name, and the engine is still expected to
// answer. The unicast flag sets the top bit of the class, the request for a reply sent straight to
// the asker.
Message Query(const Name& name, bool unicast = false) {
  Message q;
  q.questions.push_back({name, kTypePTR, static_cast<uint16_t>(kClassIN | (unicast ? kClassTopBit : 0))});
  return q;
}

// "A 192.168.1.7" / "AAAA" lines of a section, to compare address choices at a glance.
std::vector<std::string> AddressesIn(const std::vector<Record>& rs) {
  std::vector<std::string> out;
  for (const auto& r : rs) {
    if (r.type == kTypeA) {
      out.push_back("A " + std::to_string(r.raw[0]) + "." + std::to_string(r.raw[1]) + "." + std::to_string(r.raw[2]) +
                    "." + std::to_string(r.raw[3]) + (r.cacheFlush ? " cf" : ""));
    } else if (r.type == kTypeAAAA) {
      // Compares as many bytes as the record holds, 16 for an AAAA record. The deprecated address
      // matches neither constant, so it would show up as "other".
      bool linkLocal = std::equal(r.raw.begin(), r.raw.end(), kLinkLocal.begin());
      bool global = std::equal(r.raw.begin(), r.raw.end(), kGlobal.begin());
      out.push_back(std::string("AAAA ") + (linkLocal ? "link-local" : global ? "global" : "other") +
                    (r.cacheFlush ? " cf" : ""));
    }
  }
  return out;
}

class EngineTest : public testing::Test {
 protected:
  // Start-up with every pause 0: both probes and the first announcements at kStart.
  FixedRandom random{{}};
  // Declared after `random`, so the random source is built before the engine that uses it and
  // destroyed after it.
  Engine engine{kInfo, kInterfaces, random, kStart};

  // With zero pauses the last start-up packet is due one second after kStart, so a single call at
  // five seconds releases both probes and both rounds of announcements.
  void Establish() { engine.Due(kStart + 5s); }
  // The default arrival is a phone on the Wi-Fi, five seconds after Establish. That is well past
  // the limit of one multicast answer per second, so start-up does not hold back a test's first
  // query.
  std::vector<Outgoing> Receive(const Message& m, uint32_t index = 2, SourceAddress from = kPhone,
                                uint16_t port = kMdnsPort, TimePoint now = kStart + 10s) {
    return engine.Receive(Incoming{Encode(m), from, port, index}, now);
  }
  const Records& R() const { return engine.CurrentRecords(); }
};

TEST(Engine, ProbesTwiceWithRandomPausesThenAnnouncesOnEachInterfaceTwiceASecondApart) {
  // The two numbers become the pauses: the second probe at 249 ms, the first announcement at 249 +
  // 17 = 266 ms, and its repeat a second later at 1266 ms.
  FixedRandom random({249, 17});
  Engine e(kInfo, kInterfaces, random, kStart);
  std::vector<std::tuple<std::chrono::milliseconds, std::string, size_t>> seen;
  // Steps one millisecond at a time, so every packet is recorded at the instant it first becomes
  // due rather than at some later poll.
  for (auto now = kStart; now < kStart + 3s; now += 1ms) {
    for (auto& o : e.Due(now)) {
      EXPECT_EQ(o.route, Route::Multicast);
      seen.emplace_back(std::chrono::duration_cast<std::chrono::milliseconds>(now - kStart), SendingText(o.what), o.link);
    }
  }
  using T = std::tuple<std::chrono::milliseconds, std::string, size_t>;
  // The last value is the position in the interface list, 0 for the Wi-Fi and 1 for the VPN, not
  // the system's interface index.
  EXPECT_EQ(seen, (std::vector<T>{{0ms, "probe", kEveryLink},
                                  {249ms, "probe", kEveryLink},
                                  {266ms, "announcement", 0},
                                  {266ms, "announcement", 1},
                                  {1266ms, "announcement", 0},
                                  {1266ms, "announcement", 1}}));
  EXPECT_FALSE(e.NextDue());
}

TEST_F(EngineTest, AnnouncementsHoldServiceRecordsThenOnlyTheirInterfacesSharedPreferredAddresses) {
  auto outs = engine.Due(kStart);
  ASSERT_EQ(outs.size(), 4u);  // two probes, an announcement per interface
  Message probe = Decoded(outs[0]);
  ASSERT_EQ(probe.questions.size(), 1u);
  // The question is for the full instance name, and the SRV and TXT records being claimed travel
  // in the authority section, where another host probing for the same name can compare them.
  EXPECT_EQ(probe.questions[0], (Question{R().instanceName, kTypePTR, kClassIN}));
  ASSERT_EQ(probe.authorities.size(), 2u);
  EXPECT_EQ(probe.authorities[0].type, kTypeSRV);
  EXPECT_EQ(probe.authorities[1].type, kTypeTXT);
  EXPECT_EQ(probe.flags & kFlagResponse, 0);

  Message wifi = Decoded(outs[2]), vpn = Decoded(outs[3]);
  EXPECT_EQ(wifi.flags, kFlagResponse);  // authoritative bit clear
  std::vector<std::pair<uint16_t, bool>> kinds;
  for (const auto& r : wifi.answers) kinds.emplace_back(r.type, r.cacheFlush);
  // SRV and TXT belong to this instance alone and may flush old cache entries. The PTR records are
  // shared with other hosts, so a flush bit there would push out their services; the addresses go
  // without it too.
  EXPECT_EQ(kinds, (std::vector<std::pair<uint16_t, bool>>{
                       {kTypeSRV, true}, {kTypeTXT, true}, {kTypePTR, false}, {kTypePTR, false}, {kTypeA, false}, {kTypeAAAA, false}}));
  // The link-local address is left out while a preferred global one exists, and the deprecated
  // address is left out as well. Each interface lists its own addresses, so the VPN's never reach
  // the Wi-Fi.
  EXPECT_EQ(AddressesIn(wifi.answers), (std::vector<std::string>{"A 192.168.1.7", "AAAA global"}));
  EXPECT_EQ(AddressesIn(vpn.answers), (std::vector<std::string>{"A 10.8.0.7"}));
}

TEST_F(EngineTest, GoodbyeWithdrawsTheServiceButNotTheHostsAddresses) {
  Establish();
  EXPECT_TRUE(Receive(Query(R().serviceName)).empty());  // delayed: a shared answer
  ASSERT_TRUE(engine.NextDue());

  // Closing must also drop the delayed answer queued just above; sent after the goodbye, it would
  // bring the service back into caches. The checks on NextDue and Due below cover that.
  auto bye = engine.Close();
  ASSERT_EQ(bye.size(), 1u);
  EXPECT_EQ(bye[0].link, kEveryLink);
  Message m = Decoded(bye[0]);
  EXPECT_EQ(m.flags, kFlagResponse);
  std::vector<std::pair<uint16_t, bool>> kinds;
  for (const auto& r : m.answers) {
    // A TTL of 0 tells listeners to forget the record. No A or AAAA record is in the list, so the
    // host's name keeps resolving for other uses.
    EXPECT_EQ(r.ttl, 0u);
    kinds.emplace_back(r.type, r.cacheFlush);
  }
  EXPECT_EQ(kinds, (std::vector<std::pair<uint16_t, bool>>{
                       {kTypeSRV, true}, {kTypeTXT, true}, {kTypePTR, false}, {kTypePTR, false}}));
  EXPECT_FALSE(engine.NextDue());
  EXPECT_TRUE(engine.Due(kStart + 20s).empty());
  EXPECT_TRUE(Receive(Query(R().instanceName), 2, kPhone, kMdnsPort, kStart + 20s).empty());
  // A second close has nothing left to withdraw and sends nothing.
  EXPECT_TRUE(engine.Close().empty());
}

TEST_F(EngineTest, AnswersCarryTheAddressesOfTheArrivalInterfaceOnly) {
  Establish();
  struct Case {
    uint32_t index;
    SourceAddress from;
    size_t link;
    std::vector<std::string> addresses;
  } cases[] = {
      {2, kPhone, 0, {"A 192.168.1.7", "AAAA global"}},
      {2, From6(V6({0xfe, 0x80}, 0x20)), 0, {"A 192.168.1.7", "AAAA global"}},
      {30, From4({10, 8, 0, 1}), 1, {"A 10.8.0.7"}},  // IPv4 arrivals go by the IPv4 index
  };
  auto now = kStart + 10s;
  for (const auto& c : cases) {
    // The step of two seconds keeps the limit of one multicast answer per second from hiding a
    // result.
    now += 2s;
    auto outs = Receive(Query(R().instanceName), c.index, c.from, kMdnsPort, now);
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(outs[0].route, Route::Multicast);
    EXPECT_EQ(outs[0].link, c.link);
    EXPECT_EQ(outs[0].family, c.from.v6 ? Family::V6 : Family::V4);
    EXPECT_EQ(AddressesIn(Decoded(outs[0]).answers), c.addresses);
  }
  // An interface the engine does not listen on (or none reported) gets nothing.
  for (uint32_t index : {0u, 3u, 99u}) {
    // Index 3 is the VPN's general index, but IPv4 arrivals are matched against its IPv4 index,
    // 30, so this IPv4 packet finds no interface.
    EXPECT_TRUE(Receive(Query(R().instanceName), index, kPhone, kMdnsPort, now + 5s).empty()) << index;
  }
}

TEST(Engine, AddressesThatAreDeprecatedOrGoneGoOutNoMore) {
  // Round brackets matter: this makes four numbers of 100, where braces would make the two numbers
  // 4 and 100.
  FixedRandom random(std::deque<uint32_t>(4, 100));
  Engine e(kInfo, kInterfaces, random, kStart);
  ASSERT_EQ(e.Due(kStart).size(), 1u);  // the first probe; the announcements wait
  auto now = kInterfaces;
  // Entry 1 is the global address. With it deprecated no preferred global one remains, so the
  // link-local address takes its place in what is sent.
  now[0].ipv6[1].preferred = false;           // the global address is deprecated
  now[0].ipv4 = {{{192, 168, 1, 8}, 24}};     // a new lease
  now.pop_back();                             // the VPN is gone
  e.UpdateAddresses(now);
  e.UpdateAddresses({});  // a failed look-up changes nothing
  std::vector<std::vector<std::string>> announced;
  // With pauses of 100 ms, the second probe is due at 100 ms and the first announcements at 200
  // ms. The repeats at 1200 ms lie beyond this call, so each link shows up once.
  for (const auto& o : e.Due(kStart + 500ms)) {
    if (o.what == Sending::Announcement) announced.push_back(AddressesIn(Decoded(o).answers));
  }
  // The vanished VPN still gets its announcement, with no addresses in it: UpdateAddresses
  // replaces addresses but leaves the set of links as it was.
  EXPECT_EQ(announced, (std::vector<std::vector<std::string>>{{"A 192.168.1.8", "AAAA link-local"}, {}}));
  auto answer = e.Receive(Incoming{Encode(Query(e.CurrentRecords().instanceName)), From4({192, 168, 1, 20}), kMdnsPort, 2},
                          kStart + 10s);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(AddressesIn(Decoded(answer[0]).answers), (std::vector<std::string>{"A 192.168.1.8", "AAAA link-local"}));
}

// What one call of Reconfigure, and what falls due after it, sends: "probe", "announce LINK
// ADDRESSES...", "withdraw LINK ADDRESSES...", in order.
std::vector<std::string> Sent(const std::vector<Outgoing>& outs) {
  std::vector<std::string> lines;
  for (const auto& o : outs) {
    // A probe goes out on every link at once, so its line names no link.
    if (o.what == Sending::Probe) {
      lines.push_back("probe");
      continue;
    }
    std::string line = std::string(o.what == Sending::Goodbye ? "withdraw " : "announce ") + std::to_string(o.link);
    Message m = Decoded(o);
    for (const auto& a : AddressesIn(m.answers)) line += " " + a;
    if (o.what == Sending::Goodbye) {
      // An address is withdrawn by sending it once more with TTL 0, the same way a closing service
      // is.
      for (const auto& r : m.answers) EXPECT_EQ(r.ttl, 0u);
    }
    lines.push_back(line);
  }
  return lines;
}

TEST(Engine, ReconfigureAnnouncesWhatChangedWithdrawsWhatWentAndProbesOnNewLinks) {
  // Loopback stands first in the lists, so it is link 0 and the Wi-Fi link 1. Its own address is
  // not announced, which is why "announce 0" carries none.
  const NetInterface lo{"lo", 1, 1, true, true, {{{127, 0, 0, 1}, 8}}, {}};
  NetInterface wifi{"wifi", 2, 2, true, true, {{{192, 168, 1, 7}, 24}}, {}};
  struct Case {
    const char* name;
    std::vector<NetInterface> before, after;
    bool resumed;
    std::vector<std::string> atOnce, later;
  } cases[] = {
      {"nothing changed", {lo, wifi}, {lo, wifi}, false, {}, {}},
      {"the first address appears on a link already joined", {lo, {"wifi", 2, 2, true, true, {}, {}}}, {lo, wifi}, false,
       {}, {"announce 0", "announce 1 A 192.168.1.7", "announce 0", "announce 1 A 192.168.1.7"}},
      {"a new lease: the old address withdrawn at once", {lo, wifi},
       {lo, {"wifi", 2, 2, true, true, {{{192, 168, 1, 8}, 24}}, {}}}, false, {"withdraw 1 A 192.168.1.7"},
       {"announce 0", "announce 1 A 192.168.1.8", "announce 0", "announce 1 A 192.168.1.8"}},
      {"a link appears: probed, then announced on both", {lo}, {lo, wifi}, false, {},
       {"probe", "probe", "announce 0", "announce 1 A 192.168.1.7", "announce 0", "announce 1 A 192.168.1.7"}},
      {"a link goes: its addresses go with it", {lo, wifi}, {lo}, false, {}, {"probe", "probe", "announce 0", "announce 0"}},
      {"a resume from sleep probes again though nothing changed", {lo, wifi}, {lo, wifi}, true, {},
       {"probe", "probe", "announce 0", "announce 1 A 192.168.1.7", "announce 0", "announce 1 A 192.168.1.7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FixedRandom random{{}};
    Engine e(kInfo, c.before, random, kStart);
    // Empties the schedule first, so that what comes later stems from Reconfigure alone.
    e.Due(kStart + 5s);  // the start-up's probes and announcements are out
    EXPECT_EQ(Sent(e.Reconfigure(c.after, kStart + 10s, c.resumed)), c.atOnce);
    EXPECT_EQ(Sent(e.Due(kStart + 20s)), c.later);
    EXPECT_FALSE(e.NextDue().has_value());
  }
}

TEST(Engine, ReconfigureRestartsAtMostTenTimesAMinute) {
  FixedRandom random{{}};
  NetInterface wifi{"wifi", 2, 2, true, true, {{{192, 168, 1, 1}, 24}}, {}};
  Engine e(kInfo, {wifi}, random, kStart);
  e.Due(kStart + 5s);
  for (int i = 0; i < kRestartsPerMinute + 1; ++i) {
    // Each round needs an address not used before, from .2 upwards, because an unchanged list
    // would not start anything.
    wifi.ipv4 = {{{192, 168, 1, static_cast<uint8_t>(i + 2)}, 24}};
    const TimePoint now = kStart + 10s + std::chrono::seconds(2 * i);
    e.Reconfigure({wifi}, now);
    ASSERT_TRUE(e.NextDue().has_value());
    if (i < kRestartsPerMinute) {
      EXPECT_EQ(*e.NextDue(), now) << i;
    } else {
      // The restarts are two seconds apart, so the eleventh is asked for at kStart + 30 s. The
      // first was at kStart + 10 s, so the next may begin at kStart + 70 s.
      EXPECT_EQ(*e.NextDue(), kStart + 10s + 1min) << "the eleventh waits until a minute after the first";
    }
  }
}

TEST_F(EngineTest, SharedAnswersWaitTwentyToOneHundredTwentyMsUniqueOnesGoAtOnce) {
  for (uint32_t r : {0u, 100u}) {
    // The two zeros are used up by the start-up pauses, which leaves r for the delay of the
    // answer: 20 ms for 0 and 120 ms for 100.
    FixedRandom random({0, 0, r});
    Engine e(kInfo, kInterfaces, random, kStart);
    e.Due(kStart + 5s);
    auto now = kStart + 10s;
    // Any host may offer this service, so the answer is spread over time to keep many hosts from
    // replying together. The instance name belongs to this host alone, so the last query of the
    // loop is answered without delay.
    EXPECT_TRUE(e.Receive(Incoming{Encode(Query(e.CurrentRecords().serviceName)), kPhone, kMdnsPort, 2}, now).empty());
    ASSERT_TRUE(e.NextDue());
    EXPECT_EQ(*e.NextDue(), now + 20ms + std::chrono::milliseconds(r));
    auto outs = e.Due(*e.NextDue());
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(outs[0].link, 0u);
    EXPECT_EQ(e.Receive(Incoming{Encode(Query(e.CurrentRecords().instanceName)), kPhone, kMdnsPort, 2}, now).size(), 1u);
  }
}

TEST_F(EngineTest, UnicastRepliesGoOnlyToSendersOnTheArrivalInterfacesSubnets) {
  Establish();
  struct Case {
    const char* what;
    uint32_t index;
    SourceAddress from;
    uint16_t port;
    bool answered;
  } cases[] = {
      {"QU from the Wi-Fi subnet", 2, kPhone, kMdnsPort, true},
      {"legacy from the Wi-Fi subnet", 2, kPhone, 51000, true},
      {"legacy from IPv4 link-local", 2, From4({169, 254, 3, 4}), 51000, true},
      {"legacy from IPv6 link-local", 2, From6(V6({0xfe, 0x80}, 0x20)), 51000, true},
      {"legacy from the global IPv6 prefix", 2, From6(V6({0x20, 0x01, 0x0d, 0xb8}, 0x20)), 51000, true},
      {"legacy from the VPN's subnet arriving on the Wi-Fi", 2, From4({10, 8, 0, 1}), 51000, false},
      {"QU from far away", 2, From4({203, 0, 113, 5}), kMdnsPort, false},
      {"legacy from a foreign IPv6 prefix", 2, From6(V6({0x20, 0x01, 0x0d, 0xb9}, 1)), 51000, false},
  };
  for (const auto& c : cases) {
    // A query from the mDNS port has to ask for a unicast reply through the class bit. One from
    // another port comes from an ordinary resolver and is answered directly without it. These
    // replies come back from Receive at once, although the service name is a shared one.
    auto outs = Receive(Query(R().serviceName, /*unicast=*/c.port == kMdnsPort), c.index, c.from, c.port);
    ASSERT_EQ(outs.size(), c.answered ? 1u : 0u) << c.what;
    if (c.answered) {
      EXPECT_EQ(outs[0].route, Route::Sender) << c.what;
      EXPECT_EQ(outs[0].family, c.from.v6 ? Family::V6 : Family::V4) << c.what;
    }
  }
}

TEST_F(EngineTest, LegacyAndUnicastBudgetsAreSeparateAndSpentOnlyOnRepliesSent) {
  Establish();
  auto now = kStart + 10s;
  // Both questions ask for the same name, and one packet still gets one reply, so the totals below
  // count packets answered.
  Message twice = Query(R().instanceName, true);
  twice.questions.push_back({R().instanceName, kTypeTXT, kClassIN | kClassTopBit});  // one reply per kind
  const SourceAddress far = From4({203, 0, 113, 5});
  // If these refused packets were charged, the legacy budget would already be spent when the phone
  // asks 100 ms later.
  for (int i = 0; i < 100; ++i) Receive(twice, 2, far, 51000, now);  // off-link: costs nothing

  int legacy = 0, qu = 0;
  for (int i = 0; i < 100; ++i) legacy += static_cast<int>(Receive(twice, 2, kPhone, 51000, now + 100ms).size());
  // Runs after the legacy budget is used up, so a budget shared by both kinds would leave nothing
  // here.
  for (int i = 0; i < 100; ++i) qu += static_cast<int>(Receive(twice, 2, kPhone, kMdnsPort, now + 200ms).size());
  EXPECT_EQ(legacy, kUnicastPerSecond);
  EXPECT_EQ(qu, kUnicastPerSecond);
  EXPECT_TRUE(Receive(twice, 2, kPhone, 51000, now + 999ms).empty());
  // The budget was spent at now + 100 ms, so 999 ms is still inside that second and 1100 ms is
  // exactly one second on, when replies flow again.
  EXPECT_EQ(Receive(twice, 2, kPhone, 51000, now + 1100ms).size(), 1u);
}

TEST_F(EngineTest, MulticastAnswersAreLimitedToOncePerSecondPerInterfaceFamilyAndKind) {
  Establish();
  auto now = kStart + 10s;
  auto instance = Query(R().instanceName);
  EXPECT_EQ(Receive(instance, 2, kPhone, kMdnsPort, now).size(), 1u);
  // One millisecond short of a second is refused, while the same query at exactly one second,
  // further down, is answered.
  EXPECT_EQ(Receive(instance, 2, kPhone, kMdnsPort, now + 999ms).size(), 0u);
  EXPECT_EQ(Receive(instance, 2, From6(kLinkLocal), kMdnsPort, now + 999ms).size(), 1u);  // the other family
  EXPECT_EQ(Receive(instance, 30, From4({10, 8, 0, 1}), kMdnsPort, now + 999ms).size(), 1u);  // the other interface
  EXPECT_EQ(Receive(Query(R().enumerationName), 2, kPhone, kMdnsPort, now + 999ms).size() + engine.Due(now + 2s).size(),
            1u);  // another kind
  EXPECT_EQ(Receive(instance, 2, kPhone, kMdnsPort, now + 1s).size(), 1u);
  // A second query while a delayed answer waits adds nothing.
  auto service = Query(R().serviceName);
  Receive(service, 2, kPhone, kMdnsPort, now + 5s);
  // With a zero random pause the first answer is due after 20 ms, so this query at 10 ms finds it
  // still waiting and joins it.
  Receive(service, 2, kPhone, kMdnsPort, now + 5s + 10ms);
  EXPECT_EQ(engine.Due(now + 6s).size(), 1u);
}

// Another host's probe: a query for a name with proposed records in the authority section.
Message ProbeFor(const Name& instance, uint16_t port) {
  Message p;
  // Probes ask for a unicast reply through the top class bit, as other hosts' probes commonly do;
  // the answer is still expected by multicast.
  p.questions.push_back({instance, kTypeANY, kClassIN | kClassTopBit});
  Record srv;
  srv.name = instance;
  srv.type = kTypeSRV;
  srv.ttl = 120;
  srv.port = port;
  srv.target = {"laptop", "local"};
  p.authorities.push_back(srv);
  return p;
}

TEST_F(EngineTest, AnotherHostsProbeForOurNameIsAnsweredAtOnceByMulticast) {
  auto now = kStart + 10s;
  const Message theirs = ProbeFor(R().instanceName, 9000);
  // At kStart the engine has not finished probing, so it has no claim to defend and must stay
  // silent.
  EXPECT_TRUE(Receive(theirs, 2, kPhone, kMdnsPort, kStart).empty()) << "still probing: not ours yet";
  Establish();
  auto outs = Receive(theirs, 2, kPhone, kMdnsPort, now);
  ASSERT_EQ(outs.size(), 1u);
  EXPECT_EQ(outs[0].route, Route::Multicast);  // despite the unicast-response bit: everyone must see it
  Message m = Decoded(outs[0]);
  ASSERT_GE(m.answers.size(), 2u);
  EXPECT_EQ(m.answers[0].type, kTypeSRV);
  EXPECT_TRUE(m.answers[0].cacheFlush);
  // The reply carries our port 8765, not the 9000 the other host proposed, so that host sees
  // different data and knows the name is in use.
  EXPECT_EQ(m.answers[0].port, 8765);
  EXPECT_TRUE(Receive(theirs, 2, kPhone, kMdnsPort, now + 200ms).empty());
  // A name under probe is defended up to once every 250 ms instead of once a second, because the
  // other host's probes follow each other quickly and a late defence would miss them.
  EXPECT_EQ(Receive(theirs, 2, kPhone, kMdnsPort, now + 250ms).size(), 1u);

  // Our own probe looped back, a probe for another name and a probe from a resolver's port
  // get nothing, as before.
  EXPECT_TRUE(Receive(Probe(R()), 2, kPhone, kMdnsPort, now + 2s).empty());
  // The steps of a second or more before each query show that the silence comes from the packet
  // itself and not from the rate limit.
  EXPECT_TRUE(Receive(ProbeFor({"laptop", "_orvane", "_tcp", "local"}, 9000), 2, kPhone, kMdnsPort, now + 3s).empty());
  EXPECT_TRUE(Receive(theirs, 2, kPhone, 51000, now + 4s).empty());
}

// Turns the probe into an answer by moving its proposed SRV record into the answer section; the
// copy has to be made before the authorities are cleared. A TTL of 0 makes it a goodbye.
Message ResponseFor(const Name& instance, uint16_t port, uint32_t ttl = 120) {
  Message r = ProbeFor(instance, port);
  r.flags = kFlagResponse | kFlagAuthoritative;
  r.questions.clear();
  r.answers = r.authorities;
  r.answers[0].ttl = ttl;
  r.authorities.clear();
  return r;
}

TEST_F(EngineTest, AnAnswerToOurProbeRenamesTheInstanceAndProbesAgain) {
  log::Capture logs;
  // Pauses of 100 ms keep the engine in the probing state at 50, 60 and 70 ms, where the packets
  // below arrive.
  FixedRandom slow({100, 100, 100, 100});
  Engine e(kInfo, kInterfaces, slow, kStart);
  ASSERT_EQ(e.Due(kStart).size(), 1u);  // first probe
  // The first probe must already be out, since a response that comes before it does not count as
  // an answer to it.
  e.Receive(Incoming{Encode(ResponseFor(e.CurrentRecords().instanceName, 9000)), kPhone, kMdnsPort, 2}, kStart + 50ms);
  EXPECT_EQ(NameText(e.CurrentRecords().instanceName), "DESKTOP-7 (2)._orvane._tcp.local.");
  EXPECT_TRUE(logs.Contains("mdns: the service name \"DESKTOP-7\" is taken on the network, probing \"DESKTOP-7 (2)\""));
  // The new name is probed at the very instant of the conflict, without another pause.
  auto outs = e.Due(kStart + 50ms);
  ASSERT_EQ(outs.size(), 1u);
  EXPECT_EQ(outs[0].what, Sending::Probe);
  EXPECT_EQ(Decoded(outs[0]).questions.at(0).name, e.CurrentRecords().instanceName);

  // Not conflicts: a goodbye, our own data, a response from another port.
  for (const Message& m : {ResponseFor(e.CurrentRecords().instanceName, 9000, 0), Announcement(e.CurrentRecords(), {})}) {
    e.Receive(Incoming{Encode(m), kPhone, kMdnsPort, 2}, kStart + 60ms);
  }
  // Its content would be a conflict, but real responders send from the mDNS port, so one from port
  // 51000 may not force a rename.
  e.Receive(Incoming{Encode(ResponseFor(e.CurrentRecords().instanceName, 9000)), kPhone, 51000, 2}, kStart + 60ms);
  EXPECT_EQ(NameText(e.CurrentRecords().instanceName), "DESKTOP-7 (2)._orvane._tcp.local.");

  e.Receive(Incoming{Encode(ResponseFor(e.CurrentRecords().instanceName, 9000)), kPhone, kMdnsPort, 2}, kStart + 70ms);
  EXPECT_EQ(NameText(e.CurrentRecords().instanceName), "DESKTOP-7 (3)._orvane._tcp.local.");

  // Once announced, the name is ours and is defended instead.
  e.Due(kStart + 5s);
  EXPECT_FALSE(e.Probing());
  // The same packet that caused a rename while probing leaves the name alone now.
  e.Receive(Incoming{Encode(ResponseFor(e.CurrentRecords().instanceName, 9000)), kPhone, kMdnsPort, 2}, kStart + 6s);
  EXPECT_EQ(NameText(e.CurrentRecords().instanceName), "DESKTOP-7 (3)._orvane._tcp.local.");
}

// A host that answers each of our probes, whatever the name: a few renames, then the last
// name is kept and probed again every kHoldPause, with one log line for it all.
TEST(Engine, AfterAFewRenamesInAShortTimeTheNameIsKeptAndProbedAgainLater) {
  log::Capture logs;
  FixedRandom random(std::deque<uint32_t>(1000, 100));  // probes 100 ms apart
  Engine e(kInfo, kInterfaces, random, kStart);
  // Reads the current name at each call, so the rival claims whatever name the engine has just
  // moved to.
  auto conflict = [&](TimePoint at) {
    e.Receive(Incoming{Encode(ResponseFor(e.CurrentRecords().instanceName, 9000)), kPhone, kMdnsPort, 2}, at);
  };
  auto name = [&] { return NameText(e.CurrentRecords().instanceName); };
  conflict(kStart);  // nothing probed yet: not an answer to us
  EXPECT_EQ(name(), "DESKTOP-7._orvane._tcp.local.");

  auto now = kStart;
  // Rounds are 10 ms apart, so all the renames fall close together and count as one burst.
  for (int i = 0; i < kMaxRenames; ++i) {
    now += 10ms;
    ASSERT_EQ(e.Due(now).size(), 1u) << i;  // the first probe for the current name
    conflict(now);
    ASSERT_EQ(*e.NextDue(), now) << i;  // the new name is probed at once
  }
  // The first rename already yields "(2)", so after kMaxRenames of them the number is kMaxRenames
  // + 1.
  const std::string kept = "DESKTOP-7 (" + std::to_string(kMaxRenames + 1) + ")._orvane._tcp.local.";
  EXPECT_EQ(name(), kept);
  EXPECT_EQ(logs.Messages().size(), static_cast<size_t>(kMaxRenames));

  // The next answer keeps the name and puts its probe off; a flood meanwhile does nothing.
  now += 10ms;
  ASSERT_EQ(e.Due(now).size(), 1u);
  conflict(now);
  EXPECT_EQ(name(), kept);
  // The pause runs from the answer, not from the probe; in the later rounds the answer comes 50 ms
  // after the probe and the next one is due kHoldPause after that.
  EXPECT_EQ(*e.NextDue(), now + kHoldPause);
  ASSERT_EQ(logs.Messages().size(), static_cast<size_t>(kMaxRenames + 1));
  EXPECT_EQ(logs.Messages().back(), "mdns: the service name \"DESKTOP-7 (" + std::to_string(kMaxRenames + 1) +
                                        ")\" is taken on the network too, after " + std::to_string(kMaxRenames) +
                                        " renames in a short time: keeping it and probing it again every 60 s");
  // No probe has gone out since the name was put on hold, so these thousand answers change neither
  // the name, the schedule nor the log.
  for (int i = 0; i < 1000; ++i) conflict(now + 1s);

  // Each later probe answered is put off again, silently, long after the renames.
  for (int round = 0; round < 5; ++round) {
    now += kHoldPause;
    auto outs = e.Due(now);
    ASSERT_EQ(outs.size(), 1u) << round;
    EXPECT_EQ(Decoded(outs[0]).questions.at(0).name, e.CurrentRecords().instanceName);
    conflict(now + 50ms);
    EXPECT_EQ(*e.NextDue(), now + 50ms + kHoldPause) << round;
    now += 50ms;
  }
  EXPECT_EQ(name(), kept);
  EXPECT_EQ(logs.Messages().size(), static_cast<size_t>(kMaxRenames + 1));

  // Once nobody answers, the kept name is announced.
  now += kHoldPause;
  // Five seconds leave room for the second probe, 100 ms after the first, and for the announcement
  // that ends probing.
  e.Due(now + 5s);
  EXPECT_FALSE(e.Probing());
  EXPECT_EQ(name(), kept);
}

TEST(Engine, RenamesFarApartAreNotAFlood) {
  log::Capture logs;
  FixedRandom random(std::deque<uint32_t>(1000, 100));
  Engine e(kInfo, kInterfaces, random, kStart);
  auto now = kStart;
  ASSERT_EQ(e.Due(now).size(), 1u);
  for (int i = 0; i < kMaxRenames + 2; ++i) {
    // The added second makes kMaxRenames steps longer than the whole window, even where the
    // division rounds down, so old renames drop out before the limit is reached.
    now += std::chrono::seconds(kRenameWindow) / kMaxRenames + 1s;  // an answer to the probe, come late
    e.Receive(Incoming{Encode(ResponseFor(e.CurrentRecords().instanceName, 9000)), kPhone, kMdnsPort, 2}, now);
    ASSERT_EQ(e.Due(now).size(), 1u) << i;  // the new name's first probe, at once
  }
  // The loop makes kMaxRenames + 2 renames, more than a burst allows, and numbering starts at 2,
  // which gives kMaxRenames + 3.
  EXPECT_EQ(NameText(e.CurrentRecords().instanceName),
            "DESKTOP-7 (" + std::to_string(kMaxRenames + 3) + ")._orvane._tcp.local.");
}

TEST(RenamedInstance, FitsOneLabelWithoutSplittingACharacter) {
  // A label holds at most 63 bytes and " (2)" takes 4, so 59 remain for the base. With 58 letters
  // and a two-byte character the cut at 59 would fall inside that character, so it is dropped
  // whole. Dots at the ends of the base are removed.
  struct Case {
    std::string base;
    uint64_t n;
    std::string want;
  } cases[] = {
      {"DESKTOP-7", 2, "DESKTOP-7 (2)"},
      {".DESKTOP-7.", 10, "DESKTOP-7 (10)"},
      {std::string(63, 'a'), 2, std::string(59, 'a') + " (2)"},
      {std::string(58, 'a') + "\xc3\xa9", 2, std::string(58, 'a') + " (2)"},  // é would straddle the cut
      {"x", UINT64_MAX, "x (18446744073709551615)"},
  };
  for (const auto& c : cases) EXPECT_EQ(RenamedInstance(c.base, c.n), c.want) << c.base;
}

TEST_F(EngineTest, UndecodablePacketsGetNoAnswer) {
  // A well-formed header announcing one question, whose name at offset 12 is a pointer to itself.
  // The decoder refuses it, and the engine must drop it without replying.
  std::vector<uint8_t> junk = {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xc0, 12, 0, 1, 0, 1};
  EXPECT_TRUE(engine.Receive(Incoming{junk, kPhone, kMdnsPort, 2}, kStart).empty());
}

}  // namespace
}  // namespace orvane::discovery
