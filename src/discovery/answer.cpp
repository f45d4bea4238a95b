#include "discovery/answer.h"

#include <algorithm>
#include <optional>

namespace orvane::discovery {

namespace {

// The PTR targets the query already knows with at least half their TTL left, found in one
// pass over its answer section.
struct KnownAnswers {
  bool instance = false;  // the service PTR to our instance
  bool service = false;   // the enumeration PTR to our service

  KnownAnswers(const Message& query, const Records& r) {
    for (const Record& k : query.answers) {
      if (k.type != kTypePTR) continue;
      instance = instance || (SameName(k.target, r.servicePtr.target) && k.ttl >= r.servicePtr.ttl / 2);
      service = service || (SameName(k.target, r.enumerationPtr.target) && k.ttl >= r.enumerationPtr.ttl / 2);
    }
  }
};

std::optional<AnswerKind> KindFor(const Name& name, const Records& r) {
  if (SameName(name, r.enumerationName)) return AnswerKind::Enumeration;
  if (SameName(name, r.serviceName)) return AnswerKind::Service;
  if (SameName(name, r.instanceName)) return AnswerKind::Instance;
  return std::nullopt;
}

Message Response(AnswerKind kind, const Records& r, const Addresses& link) {
  Message m;
  m.flags = kFlagResponse | kFlagAuthoritative;
  switch (kind) {
    case AnswerKind::Enumeration:
      m.answers = {r.enumerationPtr};
      break;
    case AnswerKind::Service:
      m.answers = {r.servicePtr};
      m.additionals = {r.srv, r.txt};
      for (Record& a : r.AddressRecords(link)) m.additionals.push_back(std::move(a));
      break;
    case AnswerKind::Instance: {
      Record srv = r.srv, txt = r.txt;
      srv.cacheFlush = txt.cacheFlush = true;
      m.answers = {srv, txt, r.servicePtr, r.enumerationPtr};
      for (Record& a : r.AddressRecords(link)) m.answers.push_back(std::move(a));
      break;
    }
  }
  return m;
}

// A simple resolver caches what it is told like any DNS answer: short TTLs, no
// multicast-only bits, and the question echoed as unicast DNS expects.
void MakeLegacy(Answer& a, const Question& q) {
  a.legacy = a.unicast = true;
  a.message.questions = {Question{q.name, q.type, static_cast<uint16_t>(q.klass & ~kClassTopBit)}};
  for (auto* section : {&a.message.answers, &a.message.additionals}) {
    for (auto& rec : *section) {
      rec.ttl = std::min(rec.ttl, kLegacyMaxTTL);
      rec.cacheFlush = false;
    }
  }
}

// Another host's probe claims our instance name when it asks for it and proposes records
// of that name that are not ours. Our own probe, looped back, proposes exactly ours.
bool ClaimsOurName(const Message& probe, const Records& r) {
  bool asks = std::any_of(probe.questions.begin(), probe.questions.end(),
                          [&](const Question& q) { return SameName(q.name, r.instanceName); });
  return asks && std::any_of(probe.authorities.begin(), probe.authorities.end(), [&](const Record& p) {
           return SameName(p.name, r.instanceName) && !SameData(p, r.srv) && !SameData(p, r.txt);
         });
}

}  // namespace

bool SameData(const Record& a, const Record& b) {
  return SameName(a.name, b.name) && a.type == b.type && a.klass == b.klass && SameName(a.target, b.target) &&
         a.priority == b.priority && a.weight == b.weight && a.port == b.port && a.strings == b.strings &&
         a.raw == b.raw;
}

std::vector<Answer> AnswerQuery(const Message& query, uint16_t sourcePort, const Records& r,
                                const Addresses& link) {
  std::vector<Answer> out;
  // Responses and other opcodes are not queries this responder answers.
  if ((query.flags & kFlagResponse) || (query.flags & kOpcodeMask)) return out;
  if (!query.authorities.empty()) {
    // A probe: only one for our instance name gets a reply, by multicast at once, so that
    // every host sees who holds the name.
    if (sourcePort == kMdnsPort && ClaimsOurName(query, r)) {
      Answer a{AnswerKind::Instance, Response(AnswerKind::Instance, r, link)};
      a.defence = true;
      out.push_back(std::move(a));
    }
    return out;
  }
  KnownAnswers known(query, r);
  bool legacy = sourcePort != kMdnsPort;
  for (const auto& q : query.questions) {
    auto kind = KindFor(q.name, r);
    if (!kind || std::any_of(out.begin(), out.end(), [&](const Answer& a) { return a.kind == *kind; })) continue;
    if ((*kind == AnswerKind::Service && known.instance) || (*kind == AnswerKind::Enumeration && known.service)) {
      continue;
    }
    Answer a{*kind, Response(*kind, r, link)};
    a.message.id = query.id;
    if (legacy) {
      MakeLegacy(a, q);
    } else {
      a.unicast = q.UnicastResponse();
    }
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace orvane::discovery
