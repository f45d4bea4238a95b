#include "discovery/records.h"

#include <string_view>

namespace orvane::discovery {

namespace {

std::string_view TrimDots(std::string_view s) {
  while (!s.empty() && s.front() == '.') s.remove_prefix(1);
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return s;
}

// Cuts a label to `limit` bytes without splitting a UTF-8 sequence.
std::string FitLabel(std::string_view s, size_t limit = kMaxLabel) {
  if (s.size() <= limit) return std::string(s);
  // s[n] is the first byte to be dropped. While it continues a character the cut moves back, so
  // that character goes as a whole: with a two-byte character at offsets 62 and 63 and a limit of
  // 63, n ends at 62.
  size_t n = limit;
  while (n > 0 && (static_cast<uint8_t>(s[n]) & 0xC0) == 0x80) --n;
  return std::string(s.substr(0, n));
}

// Takes the first name by value, so the caller's own name is not extended.
Name Join(Name a, const Name& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Record MakeRecord(const Name& owner, uint16_t type, uint32_t ttl) {
  Record r;
  r.name = owner;
  r.type = type;
  r.klass = kClassIN;
  r.ttl = ttl;
  return r;
}

}  // namespace

Name SplitName(std::string_view text) {
  Name out;
  while (!text.empty()) {
    size_t dot = text.find('.');
    std::string_view label = text.substr(0, dot);
    if (!label.empty()) out.push_back(FitLabel(label));
    // Without a further dot the label was the rest of the text, and there is nothing left to step
    // over.
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return out;
}

Records::Records(const ServiceInfo& info) {
  Name domain = SplitName(info.domain);
  serviceName = Join(SplitName(info.serviceType), domain);
  // The instance name is a single label even when the host name holds dots.
  instanceName = Join({FitLabel(TrimDots(info.instance))}, serviceName);
  // Unlike the instance, a host name with dots is split: "a.b" becomes the labels a, b, local here
  // but stays the single label "a.b" in instanceName.
  hostName = Join(SplitName(info.hostName), domain);
  enumerationName = Join(SplitName("_services._dns-sd._udp"), domain);

  servicePtr = MakeRecord(serviceName, kTypePTR, kServiceTTL);
  servicePtr.target = instanceName;
  enumerationPtr = MakeRecord(enumerationName, kTypePTR, kServiceTTL);
  enumerationPtr.target = serviceName;
  srv = MakeRecord(instanceName, kTypeSRV, kServiceTTL);
  srv.port = info.port;
  srv.target = hostName;
  txt = MakeRecord(instanceName, kTypeTXT, kServiceTTL);
  txt.strings = info.txt;
}

std::vector<Record> Records::AddressRecords(const Addresses& addresses) const {
  std::vector<Record> out;
  auto add = [&](uint16_t type, const auto& bytes) {
    Record r = MakeRecord(hostName, type, kHostTTL);
    r.raw.assign(bytes.begin(), bytes.end());
    out.push_back(std::move(r));
  };
  for (const auto& a : addresses.ipv4) add(kTypeA, a);
  for (const auto& a : addresses.ipv6) add(kTypeAAAA, a);
  return out;
}

std::string RenamedInstance(std::string_view base, uint64_t n) {
  std::string suffix = " (" + std::to_string(n) + ")";
  // The suffix is measured first and the base gets what remains: " (2)" takes 4 bytes and leaves
  // 59, " (10)" takes 5 and leaves 58.
  return FitLabel(TrimDots(base), kMaxLabel - suffix.size()) + suffix;
}

Message Probe(const Records& r) {
  Message m;
  m.questions.push_back({r.instanceName, kTypePTR, kClassIN});
  m.authorities = {r.srv, r.txt};
  return m;
}

Message Announcement(const Records& r, const Addresses& link) {
  Message m;
  m.flags = kFlagResponse;
  // Copies, so that the cache-flush bit set next does not reach the stored records that Probe
  // sends.
  Record srv = r.srv, txt = r.txt;
  srv.cacheFlush = txt.cacheFlush = true;
  m.answers = {srv, txt, r.servicePtr, r.enumerationPtr};
  for (Record& a : r.AddressRecords(link)) m.answers.push_back(std::move(a));
  return m;
}

Message Goodbye(const Records& r) {
  // Empty addresses leave just the four service records, the same ones that were announced; a TTL
  // of 0 tells listeners to forget them.
  Message m = Announcement(r, Addresses{});
  for (auto& rec : m.answers) rec.ttl = 0;
  return m;
}

Message AddressGoodbye(const Records& r, const Addresses& gone) {
  Message m;
  m.flags = kFlagResponse;
  m.answers = r.AddressRecords(gone);
  for (auto& rec : m.answers) rec.ttl = 0;
  return m;
}

}  // namespace orvane::discovery
