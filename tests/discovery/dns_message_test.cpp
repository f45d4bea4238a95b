/*
 * Checks the DNS wire format in both directions: exact bytes for a known packet, round trips of
 * whole messages, and rejection of damaged or costly input. Packets are put together by hand from
 * small byte helpers, so offsets can be counted and compression pointers aimed exactly. Rejected
 * packets are matched on their error text, because a packet refused for another reason than the
 * intended one would prove nothing.
 */
#include "discovery/dns_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "discovery/records.h"

namespace orvane::discovery {
namespace {

using Bytes = std::vector<uint8_t>;

// The header is always 12 bytes, with each count high byte first, so the first name of a body
// starts at offset 12. That is why so many packets below hold the pointer 0xc0, 12.
Bytes Header(uint16_t qd, uint16_t an = 0, uint16_t ns = 0, uint16_t ar = 0) {
  return {0x12, 0x34, 0x00, 0x00, static_cast<uint8_t>(qd >> 8), static_cast<uint8_t>(qd),
          static_cast<uint8_t>(an >> 8), static_cast<uint8_t>(an), static_cast<uint8_t>(ns >> 8),
          static_cast<uint8_t>(ns), static_cast<uint8_t>(ar >> 8), static_cast<uint8_t>(ar)};
}

// Takes the first part by value and returns it extended, so calls can be nested to build a packet
// in reading order.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

const Name kService = {"_orvane", "_tcp", "local"};

TEST(DnsMessage, EncodesGoldenPacketWithCompressedTarget) {
  Message m;
  m.id = 0x1234;
  m.flags = kFlagResponse | kFlagAuthoritative;
  Record ptr;
  ptr.name = kService;
  ptr.type = kTypePTR;
  ptr.ttl = 3200;
  ptr.target = {"D7", "_orvane", "_tcp", "local"};
  m.answers.push_back(ptr);

  // The TTL 3200 is 0x0c80. The data length is 5: one length byte and two letters for "D7", then a
  // two-byte pointer 0xc00c to offset 12, where the owner name already spells the rest of the
  // target.
  Bytes want = Cat(Cat({0x12, 0x34, 0x84, 0x00, 0, 0, 0, 1, 0, 0, 0, 0},
                       Cat(Cat({7}, Text("_orvane")), Cat(Cat({4}, Text("_tcp")), Cat({5}, Text("local"))))),
                   Cat({0}, {0x00, 0x0c, 0x00, 0x01, 0x00, 0x00, 0x0c, 0x80, 0x00, 0x05}));
  want = Cat(want, Cat(Cat({2}, Text("D7")), {0xc0, 0x0c}));
  EXPECT_EQ(Encode(m), want);

  auto back = Decode(want);
  ASSERT_TRUE(back.Ok()) << back.Error().Text();
  EXPECT_EQ(*back, m);
}

TEST(DnsMessage, RoundTripsEveryRecordKindWithFlagBits) {
  ServiceInfo info{"DESKTOP-7", "_orvane._tcp", "local.", 8765, {"proto=tcp", "product=Orvane", "mode=pointer"},
                   "DESKTOP-7"};
  Records r(info);
  Message m = Announcement(r, Addresses{{{192, 168, 1, 7}}, {{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}}});
  // The top bit of a question's class asks for a unicast reply, while in a record the same bit
  // means cache flush; the round trip has to keep both meanings apart.
  m.questions.push_back({r.instanceName, kTypeANY, kClassIN | kClassTopBit});
  m.authorities = {r.srv};
  Bytes wire = Encode(m);
  auto back = Decode(wire);
  ASSERT_TRUE(back.Ok()) << back.Error().Text();
  EXPECT_EQ(*back, m);
  EXPECT_TRUE(back->questions[0].UnicastResponse());
  // Every repeated name after the first is a two-byte pointer: the whole announcement of
  // six records stays far below its uncompressed size.
  EXPECT_LT(wire.size(), 260u);
}

TEST(DnsMessage, DecodesCaseAndPointerIntoTheMiddleOfAName) {
  // Question "A.b." then a PTR owned by "b." (pointer to offset 14) pointing at "A.b.".
  Bytes p = Cat(Header(1, 1), {1, 'A', 1, 'b', 0, 0, 12, 0, 1});
  // The header takes offsets 0 to 11, so "A" starts at 12, "b" at 14 and the closing zero is at
  // 16. Class 0x8001 must decode as the cache-flush flag plus plain class IN.
  p = Cat(p, {0xc0, 14, 0, 12, 0x80, 1, 0, 0, 0, 10, 0, 2, 0xc0, 12});
  auto m = Decode(p);
  ASSERT_TRUE(m.Ok()) << m.Error().Text();
  EXPECT_EQ(m->answers[0].name, (Name{"b"}));
  EXPECT_EQ(m->answers[0].target, (Name{"A", "b"}));
  EXPECT_TRUE(m->answers[0].cacheFlush);
  EXPECT_EQ(m->answers[0].klass, kClassIN);
  EXPECT_TRUE(SameName(m->answers[0].target, Name{"a", "B"}));
  EXPECT_FALSE(SameName(m->answers[0].target, Name{"a"}));
}

// Question 0 is "a." (or `labels` of them, "a.a.a."); each later one is a pointer to the
// question `back` before it (to question 0 when there is none that far back).
Bytes PointingQuestions(int questions, int back, int labels = 1) {
  Bytes p = Header(static_cast<uint16_t>(questions));
  // Holds the offset of each question's name, so that later questions can point at it.
  std::vector<size_t> at = {p.size()};
  for (int i = 0; i < labels; ++i) p = Cat(p, {1, 'a'});
  p = Cat(p, {0, 0, 12, 0, 1});
  for (int i = 1; i < questions; ++i) {
    size_t target = at[static_cast<size_t>(std::max(0, i - back))];
    at.push_back(p.size());
    // A pointer carries 14 bits of offset, the upper six beside the 0xc0 mark. The longest packet
    // here, 1,498 questions, is 12 + 7 + 1,497 * 6 = 9,001 bytes, so every offset fits.
    p = Cat(p, {static_cast<uint8_t>(0xc0 | target >> 8), static_cast<uint8_t>(target), 0, 12, 0, 1});
  }
  return p;
}

// Each question of a chain walks every pointer before it: the hops per name and per
// message are limited, so a packet of 1,498 chained questions stops early instead of
// taking a million hops. Two bytes of pointer can also stand for many labels: those read
// behind pointers are limited per message.
TEST(DnsMessage, CompressionPointerHopsAreLimitedPerNameAndPerMessage) {
  // With `back` 1, question i takes i hops, so n questions end in a name of n - 1 hops. With
  // `back` 1 << 20 each later question points straight at question 0 and costs one hop, which
  // loads the message limit without nearing the limit per name. Eight labels in question 0 make
  // each pointer cost eight pointed labels.
  struct Case {
    const char* what;
    Bytes packet;
    const char* error;  // nullptr: decodes
  } cases[] = {
      {"a chain whose last name takes the most hops", PointingQuestions(kMaxNameHops + 1, 1), nullptr},
      {"one hop more", PointingQuestions(kMaxNameHops + 2, 1), "too many compression pointers in a name"},
      {"the most hops in a message, one a name", PointingQuestions(kMaxMessageHops + 1, 1 << 20), nullptr},
      {"one hop more in the message", PointingQuestions(kMaxMessageHops + 2, 1 << 20),
       "too many compression pointers in the message"},
      {"1,498 chained questions", PointingQuestions(1498, 1), "too many compression pointers in a name"},
      {"the most labels behind pointers", PointingQuestions(kMaxMessagePointedLabels / 8 + 1, 1 << 20, 8), nullptr},
      {"a name more", PointingQuestions(kMaxMessagePointedLabels / 8 + 2, 1 << 20, 8),
       "too many labels behind compression pointers"},
  };
  for (const auto& c : cases) {
    auto m = Decode(c.packet);
    if (c.error == nullptr) {
      ASSERT_TRUE(m.Ok()) << c.what << ": " << m.Error().Text();
      // However long the chain, its pointers end at question 0, so the last name must read the
      // same as the first.
      EXPECT_EQ(m->questions.back().name, m->questions.front().name) << c.what;
    } else {
      ASSERT_FALSE(m.Ok()) << c.what;
      EXPECT_NE(m.Error().Text().find(c.error), std::string::npos) << c.what << ": " << m.Error().Text();
    }
  }
}

// One packet that must not decode; `error` is a part of the expected error text, not the whole of
// it.
struct Malformed {
  const char* what;
  Bytes packet;
  const char* error;
};

// 128 labels of two bytes each and the closing zero make 257 bytes, just over the 255 a name may
// have. Type and class follow, so the length of the name is the fault found.
Bytes LongName() {
  Bytes b;
  for (int i = 0; i < 128; ++i) b = Cat(b, {1, 'a'});
  return Cat(b, {0, 0, 1, 0, 1});
}

const Bytes kRoot = {0};
const Bytes kRecordHead = {0, 1, 0, 1, 0, 0, 0, 10};  // type A, class IN, TTL 10

class DecodeMalformed : public testing::TestWithParam<Malformed> {};

TEST_P(DecodeMalformed, IsRejected) {
  auto m = Decode(GetParam().packet);
  ASSERT_FALSE(m.Ok());
  EXPECT_NE(m.Error().Text().find(GetParam().error), std::string::npos) << m.Error().Text();
}

// Some cases sit close to a neighbouring fault. The forward pointer aims at offset 20, the last
// byte of its 21-byte packet, so it is in range and only its direction is wrong. The loop through
// a label points backward from offset 14 to 12, but that is the start of the name being read. The
// PTR record declares one byte of data while its name takes three.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeMalformed,
    testing::Values(
        Malformed{"empty", {}, "truncated header"},
        Malformed{"short header", {0x12, 0x34, 0, 0, 0}, "truncated header"},
        Malformed{"count without body", Header(1), "counts exceed packet"},
        Malformed{"absurd counts", Cat(Header(0xffff, 0xffff, 0xffff, 0xffff), Bytes(64, 0)), "counts exceed packet"},
        Malformed{"pointer to itself", Cat(Header(1), {0xc0, 12, 0, 1, 0, 1}), "bad compression pointer"},
        Malformed{"loop through a label", Cat(Header(1), {1, 'a', 0xc0, 12, 0, 1, 0, 1}), "bad compression pointer"},
        Malformed{"forward pointer", Cat(Header(1), {0xc0, 20, 0, 1, 0, 1, 0, 0, 0}), "bad compression pointer"},
        Malformed{"pointer out of range", Cat(Header(1), {0xff, 0xff, 0, 1, 0, 1}), "bad compression pointer"},
        Malformed{"pointer cut off", Cat(Header(1), {1, 'a', 1, 'b', 0xc0}), "truncated name"},
        Malformed{"reserved label type", Cat(Header(1), {0x40, 'a', 0, 0, 1, 0, 1}), "reserved label type"},
        Malformed{"label past the end", Cat(Header(1), {9, 'a', 'b', 0, 1, 0}), "truncated name"},
        Malformed{"name over 255 bytes", Cat(Header(1), LongName()), "name too long"},
        Malformed{"question without class", Cat(Header(1), {1, 'a', 0, 0, 1, 0}), "truncated question"},
        Malformed{"record without length", Cat(Cat(Header(0, 1), {1, 'a', 0}), Cat(kRecordHead, Bytes(1, 0))), "truncated record"},
        Malformed{"data past the end", Cat(Cat(Header(0, 1), kRoot), Cat(kRecordHead, {0, 4, 1, 2})), "truncated record data"},
        Malformed{"srv too short", Cat(Cat(Header(0, 1), kRoot), {0, 33, 0, 1, 0, 0, 0, 10, 0, 3, 0, 0, 0}), "bad srv data"},
        Malformed{"ptr name longer than its data", Cat(Cat(Header(0, 1), kRoot), {0, 12, 0, 1, 0, 0, 0, 10, 0, 1, 1, 'a', 0}), "length mismatch"},
        Malformed{"txt string past its data", Cat(Cat(Header(0, 1), kRoot), {0, 16, 0, 1, 0, 0, 0, 10, 0, 2, 5, 'a', 'b', 'c'}), "bad txt data"}),
    [](const testing::TestParamInfo<Malformed>& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, and they must be
      // unique, so two descriptions may not differ in punctuation alone. The cast keeps isalnum
      // defined for negative char values.
      std::string n = info.param.what;
      for (char& c : n) if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

}  // namespace
}  // namespace orvane::discovery
