#pragma once
// The records one registered service instance publishes, and the unsolicited messages
// built from them (probe, announcement, goodbye).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "discovery/dns_message.h"

namespace orvane::discovery {

constexpr uint32_t kServiceTTL = 3200;  // PTR, SRV, TXT
constexpr uint32_t kHostTTL = 120;      // A, AAAA

// What a registration publishes, with the host's name and addresses already looked up.
struct ServiceInfo {
  std::string instance;     // "DESKTOP-7"
  std::string serviceType;  // "_orvane._tcp"
  std::string domain;       // "local."
  uint16_t port = 0;
  std::vector<std::string> txt;
  std::string hostName;  // the operating system's host name, "DESKTOP-7"
  std::vector<std::array<uint8_t, 4>> ipv4;
  std::vector<std::array<uint8_t, 16>> ipv6;
};

// Splits dotted text into labels, dropping the empty ones that leading, trailing or
// doubled dots leave ("_orvane._tcp" -> {"_orvane", "_tcp"}).
Name SplitName(std::string_view text);

struct Records {
  explicit Records(const ServiceInfo& info);

  Name serviceName;      // _orvane._tcp.local.
  Name instanceName;     // DESKTOP-7._orvane._tcp.local. (the instance is one label)
  Name hostName;         // DESKTOP-7.local.
  Name enumerationName;  // _services._dns-sd._udp.local.

  // All with their TTLs and the cache-flush bit clear.
  Record servicePtr, enumerationPtr, srv, txt;
  std::vector<Record> addresses;  // A records, then AAAA records
};

// The probe: one question (instance name, PTR, IN) and SRV and TXT as authority records.
Message Probe(const Records& r);
// The announcement: SRV, TXT, service PTR, enumeration PTR, A and AAAA as answers, cache
// flush set on SRV, TXT and the addresses. The goodbye is the same with every TTL 0.
Message Announcement(const Records& r);
Message Goodbye(const Records& r);

}  // namespace orvane::discovery
