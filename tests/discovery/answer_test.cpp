/*
 * Checks which DNS responses AnswerQuery builds for a decoded mDNS query, given the sender's port,
 * the service's records and the addresses of one interface. Each test builds a Message with Query,
 * passes it in with the fixture's records and kLink, and compares the sections of what comes back,
 * often through Summary. No clock or socket is passed in, so delays and rate limits play no part
 * here. Answers come back in the order of the questions, with one at most for each AnswerKind.
 */
#include "discovery/answer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::discovery {
namespace {

// Instance and host share the text DESKTOP-7, so kInstance and kHost below differ only in the
// labels that follow it.
const ServiceInfo kInfo{"DESKTOP-7", "_orvane._tcp", "local.", 8765,
                        {"proto=tcp", "product=Orvane", "mode=pointer"}, "DESKTOP-7"};
// The addresses of the interface the query came in on.
const Addresses kLink{{{192, 168, 1, 7}}, {{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}}};

const Name kEnum = {"_services", "_dns-sd", "_udp", "local"};
const Name kService = {"_orvane", "_tcp", "local"};
const Name kInstance = {"DESKTOP-7", "_orvane", "_tcp", "local"};
const Name kHost = {"DESKTOP-7", "local"};

Message Query(const Name& name, uint16_t type, bool unicast = false) {
  Message m;
  m.id = 0x4242;
  // In mDNS the top bit of a question's class asks for a unicast reply. The cast is needed because
  // the OR yields an int, which brace initialisation refuses to narrow to uint16_t.
  m.questions.push_back({name, type, static_cast<uint16_t>(kClassIN | (unicast ? kClassTopBit : 0))});
  return m;
}

// "TYPE owner ttl [cf]" for each record, to compare sections at a glance.
std::vector<std::string> Summary(const std::vector<Record>& rs) {
  std::vector<std::string> out;
  for (const auto& r : rs) {
    // AAAA is the fall-through, so a type other than the four tested for prints as AAAA too.
    std::string t = r.type == kTypePTR ? "PTR" : r.type == kTypeSRV ? "SRV" : r.type == kTypeTXT ? "TXT"
                  : r.type == kTypeA   ? "A"   : "AAAA";
    out.push_back(t + " " + NameText(r.name) + " " + std::to_string(r.ttl) + (r.cacheFlush ? " cf" : ""));
  }
  return out;
}

class AnswerTable : public testing::Test {
 protected:
  Records records{kInfo};
};

// The pointer alone is the answer; SRV, TXT and the addresses ride along as additionals, which
// spares the querier further questions. None of them carries the cache-flush mark here, while the
// same SRV and TXT do when the instance name is asked.
TEST_F(AnswerTable, ServiceNameGetsPtrWithEverythingInAdditional) {
  auto as = AnswerQuery(Query(kService, kTypePTR), kMdnsPort, records, kLink);
  ASSERT_EQ(as.size(), 1u);
  const Message& m = as[0].message;
  EXPECT_EQ(m.id, 0x4242);
  EXPECT_EQ(m.flags, kFlagResponse | kFlagAuthoritative);
  EXPECT_TRUE(m.questions.empty());
  EXPECT_EQ(Summary(m.answers), (std::vector<std::string>{"PTR _orvane._tcp.local. 3200"}));
  EXPECT_EQ(m.answers[0].target, kInstance);
  EXPECT_EQ(Summary(m.additionals),
            (std::vector<std::string>{"SRV DESKTOP-7._orvane._tcp.local. 3200", "TXT DESKTOP-7._orvane._tcp.local. 3200",
                                      "A DESKTOP-7.local. 120", "AAAA DESKTOP-7.local. 120"}));
  const Record& srv = m.additionals[0];
  EXPECT_EQ(srv.priority, 0);
  EXPECT_EQ(srv.weight, 0);
  EXPECT_EQ(srv.port, 8765);
  EXPECT_EQ(srv.target, kHost);
  EXPECT_EQ(m.additionals[1].strings, (std::vector<std::string>{"proto=tcp", "product=Orvane", "mode=pointer"}));
  EXPECT_EQ(m.additionals[2].raw, (std::vector<uint8_t>{192, 168, 1, 7}));
  EXPECT_FALSE(as[0].unicast);
  // The engine holds a shared answer like this one back for a random delay, while the instance
  // answer, which is not Shared, goes out at once.
  EXPECT_TRUE(as[0].Shared());
}

TEST_F(AnswerTable, EnumerationNameGetsOnePtr) {
  auto as = AnswerQuery(Query(kEnum, kTypePTR), kMdnsPort, records, kLink);
  ASSERT_EQ(as.size(), 1u);
  EXPECT_EQ(Summary(as[0].message.answers), (std::vector<std::string>{"PTR _services._dns-sd._udp.local. 3200"}));
  EXPECT_EQ(as[0].message.answers[0].target, kService);
  EXPECT_TRUE(as[0].message.additionals.empty());
}

// The name alone selects this answer: TXT, SRV and A questions give the same six records, all in
// the answer section.
TEST_F(AnswerTable, InstanceNameGetsAllRecordsWhateverTheType) {
  for (uint16_t type : {kTypeTXT, kTypeSRV, kTypeA}) {
    auto as = AnswerQuery(Query(kInstance, type), kMdnsPort, records, kLink);
    ASSERT_EQ(as.size(), 1u);
    EXPECT_EQ(Summary(as[0].message.answers),
              (std::vector<std::string>{"SRV DESKTOP-7._orvane._tcp.local. 3200 cf",
                                        "TXT DESKTOP-7._orvane._tcp.local. 3200 cf", "PTR _orvane._tcp.local. 3200",
                                        "PTR _services._dns-sd._udp.local. 3200", "A DESKTOP-7.local. 120",
                                        "AAAA DESKTOP-7.local. 120"}));
    EXPECT_TRUE(as[0].message.additionals.empty());
    EXPECT_FALSE(as[0].Shared());
  }
}

TEST_F(AnswerTable, OtherNamesAndTheHostNameGetNothing) {
  // The host name gets nothing although its A record is handed out in other answers.
  // "_orvane._tcp" without "local" shows that a matching prefix is not enough.
  for (const Name& n : {kHost, Name{"other", "_tcp", "local"}, Name{"_orvane", "_tcp"}, Name{}}) {
    EXPECT_TRUE(AnswerQuery(Query(n, kTypeA), kMdnsPort, records, kLink).empty()) << NameText(n);
  }
}

TEST_F(AnswerTable, NamesCompareWithoutRegardToAsciiCase) {
  EXPECT_EQ(AnswerQuery(Query({"desktop-7", "_ORVANE", "_tcp", "Local"}, kTypeSRV), kMdnsPort, records, kLink).size(), 1u);
}

TEST_F(AnswerTable, EachQuestionGetsItsOwnResponseInOrder) {
  Message q = Query(kEnum, kTypePTR);
  // This question matches nothing and leaves no empty response behind, so three questions give two
  // answers.
  q.questions.push_back({kHost, kTypeA, kClassIN});
  q.questions.push_back({kService, kTypePTR, kClassIN | kClassTopBit});
  auto as = AnswerQuery(q, kMdnsPort, records, kLink);
  ASSERT_EQ(as.size(), 2u);
  EXPECT_EQ(as[0].kind, AnswerKind::Enumeration);
  EXPECT_FALSE(as[0].unicast);
  EXPECT_EQ(as[1].kind, AnswerKind::Service);
  EXPECT_TRUE(as[1].unicast);  // the unicast-response bit of that question alone
}

// The question name is also the owner of the known record, so a row varies only the record's
// target and remaining TTL.
struct KnownAnswerCase {
  Name question;
  Name knownTarget;
  uint32_t ttl;
  bool answered;
};

class KnownAnswer : public AnswerTable, public testing::WithParamInterface<KnownAnswerCase> {};

// Our PTR records have a TTL of 3200, so a querier whose copy has 1600 seconds or more left needs
// no new one. At 1599 less than half is left, and the answer is sent to refresh it.
TEST_P(KnownAnswer, SuppressesAtHalfTheTTL) {
  const auto& c = GetParam();
  Message q = Query(c.question, kTypePTR);
  Record known;
  known.name = c.question;
  known.type = kTypePTR;
  known.ttl = c.ttl;
  known.target = c.knownTarget;
  q.answers.push_back(known);
  EXPECT_EQ(AnswerQuery(q, kMdnsPort, records, kLink).size(), c.answered ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, KnownAnswer,
                         testing::Values(KnownAnswerCase{kService, kInstance, 1600, false},
                                         KnownAnswerCase{kService, kInstance, 1599, true},
                                         KnownAnswerCase{kService, kInstance, 3200, false},
                                         KnownAnswerCase{kService, Name{"other", "_orvane", "_tcp", "local"}, 3200, true},
                                         KnownAnswerCase{kEnum, kService, 1600, false},
                                         KnownAnswerCase{kEnum, kService, 1599, true},
                                         // The instance question is answered whatever it knows.
                                         KnownAnswerCase{kInstance, kInstance, 3200, true}));

TEST_F(AnswerTable, RepeatedQuestionsAndKnownAnswersCostOneAnswerPerKind) {
  Message q = Query(kService, kTypePTR);
  // Even i asks the enumeration name and odd i the instance name, which makes 601 questions with
  // the first. The replies still number three, ordered by first appearance, and the 600 known
  // answers suppress none of them.
  for (int i = 0; i < 600; ++i) {
    q.questions.push_back({i % 2 ? kInstance : kEnum, kTypeANY, kClassIN});
    Record known;
    known.name = {"x", "local"};
    known.type = kTypePTR;
    known.ttl = 3200;
    known.target = {"other", "_orvane", "_tcp", "local"};
    q.answers.push_back(known);
  }
  auto as = AnswerQuery(q, kMdnsPort, records, kLink);
  ASSERT_EQ(as.size(), 3u);
  EXPECT_EQ(as[0].kind, AnswerKind::Service);
  EXPECT_EQ(as[1].kind, AnswerKind::Enumeration);
  EXPECT_EQ(as[2].kind, AnswerKind::Instance);
}

TEST_F(AnswerTable, ProbesAreAnsweredOnlyWhenAnotherHostClaimsOurInstanceName) {
  Message claim = Query(kInstance, kTypeANY);
  Record theirs = records.srv;
  // The port is the one change from our own SRV, and 9000 against 8765 is enough to make the probe
  // another host's. With identical data it counts as our own probe, as the next test shows.
  theirs.port = 9000;
  claim.authorities.push_back(theirs);
  auto as = AnswerQuery(claim, kMdnsPort, records, kLink);
  ASSERT_EQ(as.size(), 1u);
  EXPECT_TRUE(as[0].defence);
  EXPECT_FALSE(as[0].unicast);
  EXPECT_EQ(Summary(as[0].message.answers).at(0), "SRV DESKTOP-7._orvane._tcp.local. 3200 cf");

  Message other = Query({"laptop", "_orvane", "_tcp", "local"}, kTypeANY);
  theirs.name = other.questions[0].name;
  other.authorities.push_back(theirs);
  EXPECT_TRUE(AnswerQuery(other, kMdnsPort, records, kLink).empty());
}

TEST_F(AnswerTable, ProbesResponsesAndOtherOpcodesAreIgnored) {
  Message probe = Query(kInstance, kTypeANY);
  probe.authorities.push_back(records.srv);  // our own probe, looped back
  EXPECT_TRUE(AnswerQuery(probe, kMdnsPort, records, kLink).empty());
  Message response = Query(kService, kTypePTR);
  response.flags = kFlagResponse;
  EXPECT_TRUE(AnswerQuery(response, kMdnsPort, records, kLink).empty());
  Message update = Query(kService, kTypePTR);
  // The opcode sits in bits 11 to 14 of the flags, and 5 is DNS UPDATE. The same question with
  // flags 0 would be answered.
  update.flags = 5 << 11;
  EXPECT_TRUE(AnswerQuery(update, kMdnsPort, records, kLink).empty());
}

// A source port other than kMdnsPort marks a plain DNS resolver, which expects its question
// repeated and does not know the cache-flush bit.
TEST_F(AnswerTable, LegacyUnicastEchoesQuestionCapsTTLAndClearsCacheFlush) {
  auto as = AnswerQuery(Query(kInstance, kTypeTXT, /*unicast=*/true), 40000, records, kLink);
  ASSERT_EQ(as.size(), 1u);
  EXPECT_TRUE(as[0].unicast);
  EXPECT_TRUE(as[0].legacy);
  const Message& m = as[0].message;
  EXPECT_EQ(m.id, 0x4242);
  ASSERT_EQ(m.questions.size(), 1u);
  // The query set the unicast-response bit in the class, but the echoed question carries plain
  // kClassIN.
  EXPECT_EQ(m.questions[0], (Question{kInstance, kTypeTXT, kClassIN}));
  for (const auto& r : m.answers) {
    EXPECT_LE(r.ttl, kLegacyMaxTTL);
    EXPECT_FALSE(r.cacheFlush);
  }
  auto svc = AnswerQuery(Query(kService, kTypePTR), 40000, records, kLink);
  ASSERT_EQ(svc.size(), 1u);
  for (const auto& r : svc[0].message.additionals) EXPECT_LE(r.ttl, kLegacyMaxTTL);
}

}  // namespace
}  // namespace orvane::discovery
