#pragma once
// The records one registered service instance publishes, and the unsolicited messages
// built from them (probe, announcement, goodbye). The service records (PTR, SRV, TXT) are
// the same on every interface; the host name's address records are shared with the
// system's own responder, which owns the host name: they never carry the cache-flush bit,
// never leave in the service's goodbye (only an address the host no longer has is
// withdrawn, by AddressGoodbye), and each packet holds only the addresses of the interface
// it goes out on.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "discovery/dns_message.h"
#include "discovery/interfaces.h"

namespace orvane::discovery {

constexpr uint32_t kServiceTTL = 3200;  // PTR, SRV, TXT
constexpr uint32_t kHostTTL = 120;      // A, AAAA

// What a registration publishes, with the host's name already looked up.
struct ServiceInfo {
  std::string instance;     // "DESKTOP-7"
  std::string serviceType;  // "_orvane._tcp"
  std::string domain;       // "local."
  uint16_t port = 0;
  std::vector<std::string> txt;
  std::string hostName;  // the operating system's host name, "DESKTOP-7"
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

  // A records, then AAAA records, of the host name: shared, cache-flush bit clear.
  std::vector<Record> AddressRecords(const Addresses& addresses) const;
};

// The instance name that replaces `base` after a conflict: "<base> (n)", with `base` cut
// (never inside a UTF-8 sequence) so the whole stays one label of at most 63 bytes.
std::string RenamedInstance(std::string_view base, uint64_t n);

// The probe: one question (instance name, PTR, IN) and SRV and TXT as authority records.
Message Probe(const Records& r);
// The announcement on one interface: SRV, TXT, service PTR, enumeration PTR, then that
// interface's A and AAAA records as answers; cache flush set on SRV and TXT only.
Message Announcement(const Records& r, const Addresses& link);
// The goodbye: SRV, TXT and both PTRs with TTL 0. Address records stay out: the host
// name's addresses outlive this service.
Message Goodbye(const Records& r);
// The withdrawal of addresses the host no longer has: their address records with TTL 0.
Message AddressGoodbye(const Records& r, const Addresses& gone);

}  // namespace orvane::discovery
