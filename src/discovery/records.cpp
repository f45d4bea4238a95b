#include "discovery/records.h"

#include <string_view>

namespace orvane::discovery {

namespace {

std::string_view trimDots(std::string_view s) {
  while (!s.empty() && s.front() == '.') s.remove_prefix(1);
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return s;
}

// Cuts a label to 63 bytes without splitting a UTF-8 sequence.
std::string fitLabel(std::string_view s) {
  if (s.size() <= kMaxLabel) return std::string(s);
  size_t n = kMaxLabel;
  while (n > 0 && (static_cast<uint8_t>(s[n]) & 0xC0) == 0x80) --n;
  return std::string(s.substr(0, n));
}

Name join(Name a, const Name& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Record makeRecord(const Name& owner, uint16_t type, uint32_t ttl) {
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
    if (!label.empty()) out.push_back(fitLabel(label));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return out;
}

Records::Records(const ServiceInfo& info) {
  Name domain = SplitName(info.domain);
  serviceName = join(SplitName(info.serviceType), domain);
  // The instance name is a single label even when the host name holds dots.
  instanceName = join({fitLabel(trimDots(info.instance))}, serviceName);
  hostName = join(SplitName(info.hostName), domain);
  enumerationName = join(SplitName("_services._dns-sd._udp"), domain);

  servicePtr = makeRecord(serviceName, kTypePTR, kServiceTTL);
  servicePtr.target = instanceName;
  enumerationPtr = makeRecord(enumerationName, kTypePTR, kServiceTTL);
  enumerationPtr.target = serviceName;
  srv = makeRecord(instanceName, kTypeSRV, kServiceTTL);
  srv.port = info.port;
  srv.target = hostName;
  txt = makeRecord(instanceName, kTypeTXT, kServiceTTL);
  txt.strings = info.txt;
  for (const auto& a : info.ipv4) {
    Record r = makeRecord(hostName, kTypeA, kHostTTL);
    r.raw.assign(a.begin(), a.end());
    addresses.push_back(std::move(r));
  }
  for (const auto& a : info.ipv6) {
    Record r = makeRecord(hostName, kTypeAAAA, kHostTTL);
    r.raw.assign(a.begin(), a.end());
    addresses.push_back(std::move(r));
  }
}

Message Probe(const Records& r) {
  Message m;
  m.questions.push_back({r.instanceName, kTypePTR, kClassIN});
  m.authorities = {r.srv, r.txt};
  return m;
}

Message Announcement(const Records& r) {
  Message m;
  m.flags = kFlagResponse;
  Record srv = r.srv, txt = r.txt;
  srv.cacheFlush = txt.cacheFlush = true;
  m.answers = {srv, txt, r.servicePtr, r.enumerationPtr};
  for (Record a : r.addresses) {
    a.cacheFlush = true;
    m.answers.push_back(std::move(a));
  }
  return m;
}

Message Goodbye(const Records& r) {
  Message m = Announcement(r);
  for (auto& rec : m.answers) rec.ttl = 0;
  return m;
}

}  // namespace orvane::discovery
