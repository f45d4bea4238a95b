#include "discovery/answer.h"

#include <algorithm>
#include <optional>

namespace orvane::discovery {

namespace {

// True when the query already holds `ptr` (same target) with at least half its TTL left.
bool knownAnswer(const Message& query, const Record& ptr) {
  return std::any_of(query.answers.begin(), query.answers.end(), [&](const Record& k) {
    return k.type == kTypePTR && SameName(k.target, ptr.target) && k.ttl >= ptr.ttl / 2;
  });
}

std::optional<Answer> answerFor(const Question& q, const Message& query, const Records& r) {
  Answer a{};
  if (SameName(q.name, r.enumerationName)) {
    if (knownAnswer(query, r.enumerationPtr)) return std::nullopt;
    a.kind = AnswerKind::Enumeration;
    a.message.answers = {r.enumerationPtr};
  } else if (SameName(q.name, r.serviceName)) {
    if (knownAnswer(query, r.servicePtr)) return std::nullopt;
    a.kind = AnswerKind::Service;
    a.message.answers = {r.servicePtr};
    a.message.additionals = {r.srv, r.txt};
    a.message.additionals.insert(a.message.additionals.end(), r.addresses.begin(),
                                 r.addresses.end());
  } else if (SameName(q.name, r.instanceName)) {
    a.kind = AnswerKind::Instance;
    Record srv = r.srv, txt = r.txt;
    srv.cacheFlush = txt.cacheFlush = true;
    a.message.answers = {srv, txt, r.servicePtr, r.enumerationPtr};
    a.message.answers.insert(a.message.answers.end(), r.addresses.begin(), r.addresses.end());
  } else {
    return std::nullopt;
  }
  a.message.id = query.id;
  a.message.flags = kFlagResponse | kFlagAuthoritative;
  return a;
}

// A simple resolver caches what it is told like any DNS answer: short TTLs, no
// multicast-only bits, and the question echoed as unicast DNS expects.
void makeLegacy(Answer& a, const Question& q) {
  a.legacy = a.unicast = true;
  a.message.questions = {Question{q.name, q.type, static_cast<uint16_t>(q.klass & ~kClassTopBit)}};
  for (auto* section : {&a.message.answers, &a.message.additionals}) {
    for (auto& rec : *section) {
      rec.ttl = std::min(rec.ttl, kLegacyMaxTTL);
      rec.cacheFlush = false;
    }
  }
}

}  // namespace

std::vector<Answer> AnswerQuery(const Message& query, uint16_t sourcePort, const Records& r) {
  std::vector<Answer> out;
  // Responses, other opcodes and other hosts' probes (authority records) are not queries
  // this responder answers.
  if ((query.flags & kFlagResponse) || (query.flags & kOpcodeMask) || !query.authorities.empty()) {
    return out;
  }
  bool legacy = sourcePort != kMdnsPort;
  for (const auto& q : query.questions) {
    auto a = answerFor(q, query, r);
    if (!a) continue;
    if (legacy) {
      makeLegacy(*a, q);
    } else {
      a->unicast = q.UnicastResponse();
    }
    out.push_back(std::move(*a));
  }
  return out;
}

}  // namespace orvane::discovery
