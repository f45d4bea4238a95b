#include "discovery/engine.h"

#include <gtest/gtest.h>

#include <deque>

namespace orvane::discovery {
namespace {

using namespace std::chrono_literals;
using TimePoint = Engine::TimePoint;

// Hands out the given numbers in turn (each taken modulo the asked range).
class fixedRandom : public Random {
 public:
  explicit fixedRandom(std::deque<uint32_t> v) : values_(std::move(v)) {}
  uint32_t Below(uint32_t n) override {
    uint32_t v = values_.empty() ? 0 : values_.front();
    if (!values_.empty()) values_.pop_front();
    return v % n;
  }

 private:
  std::deque<uint32_t> values_;
};

const ServiceInfo kInfo{"DESKTOP-7", "_orvane._tcp", "local.", 8765,
                        {"proto=tcp", "product=Orvane", "mode=pointer"}, "DESKTOP-7",
                        {{{169, 254, 77, 7}}}, {{{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x77}}}};
const TimePoint kStart{std::chrono::hours(1)};

Message decoded(const Outgoing& o) {
  auto m = Decode(o.packet);
  EXPECT_TRUE(m.ok()) << m.error().text();
  return m.ok() ? *m : Message{};
}

std::vector<uint8_t> queryFor(const Name& name, bool unicast = false) {
  Message q;
  q.questions.push_back({name, kTypePTR, static_cast<uint16_t>(kClassIN | (unicast ? kClassTopBit : 0))});
  return Encode(q);
}

TEST(Engine, ProbesTwiceWithRandomPausesThenAnnouncesTwiceASecondApart) {
  fixedRandom random({249, 17});
  Engine e(Records(kInfo), random, kStart);
  std::vector<std::pair<std::chrono::milliseconds, std::string>> seen;
  for (auto now = kStart; now < kStart + 3s; now += 1ms) {
    for (auto& o : e.Due(now)) {
      EXPECT_EQ(o.route, Route::Everywhere);
      seen.emplace_back(std::chrono::duration_cast<std::chrono::milliseconds>(now - kStart), o.what);
    }
  }
  using P = std::pair<std::chrono::milliseconds, std::string>;
  EXPECT_EQ(seen, (std::vector<P>{{0ms, "probe"}, {249ms, "probe"}, {266ms, "announcement"}, {1266ms, "announcement"}}));
  EXPECT_FALSE(e.NextDue());
}

TEST(Engine, ProbeAndAnnouncementHoldTheRecordsInOrder) {
  fixedRandom random({});
  Engine e(Records(kInfo), random, kStart);
  auto outs = e.Due(kStart);  // both probes and the first announcement: all pauses are 0
  ASSERT_EQ(outs.size(), 3u);
  Message probe = decoded(outs[0]);
  ASSERT_EQ(probe.questions.size(), 1u);
  EXPECT_EQ(probe.questions[0], (Question{e.records().instanceName, kTypePTR, kClassIN}));
  ASSERT_EQ(probe.authorities.size(), 2u);
  EXPECT_EQ(probe.authorities[0].type, kTypeSRV);
  EXPECT_EQ(probe.authorities[1].type, kTypeTXT);
  EXPECT_EQ(probe.authorities[0].ttl, 3200u);
  EXPECT_EQ(probe.flags & kFlagResponse, 0);

  Message ann = decoded(outs[2]);
  EXPECT_EQ(ann.flags, kFlagResponse);  // authoritative bit clear
  std::vector<std::pair<uint16_t, bool>> kinds;
  for (const auto& r : ann.answers) kinds.emplace_back(r.type, r.cacheFlush);
  EXPECT_EQ(kinds, (std::vector<std::pair<uint16_t, bool>>{
                       {kTypeSRV, true}, {kTypeTXT, true}, {kTypePTR, false}, {kTypePTR, false}, {kTypeA, true}, {kTypeAAAA, true}}));
}

TEST(Engine, GoodbyeHasEveryTTLZeroAndEndsAllSending) {
  fixedRandom random({100, 100, 50});
  Engine e(Records(kInfo), random, kStart);
  auto q = queryFor(e.records().serviceName);
  EXPECT_TRUE(e.Receive(q, 0, kMdnsPort, kStart).empty());  // delayed: a shared answer
  ASSERT_TRUE(e.NextDue());

  auto bye = e.Close();
  ASSERT_EQ(bye.size(), 1u);
  EXPECT_EQ(bye[0].route, Route::Everywhere);
  Message m = decoded(bye[0]);
  EXPECT_EQ(m.flags, kFlagResponse);
  ASSERT_EQ(m.answers.size(), 6u);
  for (const auto& r : m.answers) {
    EXPECT_EQ(r.ttl, 0u);
    EXPECT_EQ(r.cacheFlush, r.type != kTypePTR);
  }
  EXPECT_FALSE(e.NextDue());
  EXPECT_TRUE(e.Due(kStart + 10s).empty());
  EXPECT_TRUE(e.Receive(queryFor(e.records().instanceName), 0, kMdnsPort, kStart + 10s).empty());
  EXPECT_TRUE(e.Close().empty());
}

TEST(Engine, SharedAnswersWaitTwentyToOneHundredTwentyMsUniqueOnesGoAtOnce) {
  for (uint32_t r : {0u, 100u}) {
    fixedRandom random({0, 0, r});
    Engine e(Records(kInfo), random, kStart);
    e.Due(kStart + 5s);  // start-up done
    auto now = kStart + 10s;
    EXPECT_TRUE(e.Receive(queryFor(e.records().serviceName), 1, kMdnsPort, now).empty());
    ASSERT_TRUE(e.NextDue());
    EXPECT_EQ(*e.NextDue(), now + 20ms + std::chrono::milliseconds(r));
    auto outs = e.Due(*e.NextDue());
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(outs[0].route, Route::Group);
    EXPECT_EQ(outs[0].socket, 1);

    auto direct = e.Receive(queryFor(e.records().instanceName), 1, kMdnsPort, now);
    ASSERT_EQ(direct.size(), 1u);
    EXPECT_EQ(direct[0].route, Route::Group);
  }
}

TEST(Engine, UnicastBitAndLegacyQueriesAreAnsweredToTheSenderAtOnce) {
  fixedRandom random({});
  Engine e(Records(kInfo), random, kStart);
  e.Due(kStart + 5s);
  auto qu = e.Receive(queryFor(e.records().serviceName, true), 0, kMdnsPort, kStart + 10s);
  ASSERT_EQ(qu.size(), 1u);
  EXPECT_EQ(qu[0].route, Route::Sender);
  EXPECT_EQ(qu[0].socket, 0);
  auto legacy = e.Receive(queryFor(e.records().serviceName), 0, 51000, kStart + 10s);
  ASSERT_EQ(legacy.size(), 1u);
  EXPECT_EQ(legacy[0].route, Route::Sender);
  EXPECT_EQ(decoded(legacy[0]).questions.size(), 1u);
}

TEST(Engine, MulticastAnswersAreLimitedToOncePerSecondPerSocketAndKind) {
  fixedRandom random({});
  Engine e(Records(kInfo), random, kStart);
  e.Due(kStart + 5s);
  auto now = kStart + 10s;
  auto instance = queryFor(e.records().instanceName);
  EXPECT_EQ(e.Receive(instance, 0, kMdnsPort, now).size(), 1u);
  EXPECT_EQ(e.Receive(instance, 0, kMdnsPort, now + 999ms).size(), 0u);
  EXPECT_EQ(e.Receive(instance, 1, kMdnsPort, now + 999ms).size(), 1u);  // the other family
  EXPECT_EQ(e.Receive(queryFor(e.records().enumerationName), 0, kMdnsPort, now + 999ms).size() +
                e.Due(now + 2s).size(),
            1u);  // another kind
  EXPECT_EQ(e.Receive(instance, 0, kMdnsPort, now + 1s).size(), 1u);
  // A second query while a delayed answer waits adds nothing.
  auto service = queryFor(e.records().serviceName);
  e.Receive(service, 0, kMdnsPort, now + 5s);
  e.Receive(service, 0, kMdnsPort, now + 5s + 10ms);
  EXPECT_EQ(e.Due(now + 6s).size(), 1u);
}

TEST(Engine, UnicastAnswersAreCappedPerSecondAndRepeatsInOneMessageSentOnce) {
  fixedRandom random({});
  Engine e(Records(kInfo), random, kStart);
  e.Due(kStart + 5s);
  Message twice;
  twice.questions = {{e.records().instanceName, kTypeSRV, kClassIN | kClassTopBit},
                     {e.records().instanceName, kTypeTXT, kClassIN | kClassTopBit}};
  auto now = kStart + 10s;
  EXPECT_EQ(e.Receive(Encode(twice), 0, kMdnsPort, now).size(), 1u);
  int sent = 1;
  for (int i = 0; i < 100; ++i) sent += static_cast<int>(e.Receive(Encode(twice), 0, kMdnsPort, now + 500ms).size());
  EXPECT_EQ(sent, kUnicastPerSecond);
  EXPECT_EQ(e.Receive(Encode(twice), 0, kMdnsPort, now + 1s).size(), 1u);
}

TEST(Engine, UndecodablePacketsGetNoAnswer) {
  fixedRandom random({});
  Engine e(Records(kInfo), random, kStart);
  std::vector<uint8_t> junk = {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xc0, 12, 0, 1, 0, 1};
  EXPECT_TRUE(e.Receive(junk, 0, kMdnsPort, kStart).empty());
}

}  // namespace
}  // namespace orvane::discovery
