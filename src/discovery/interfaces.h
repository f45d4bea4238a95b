#pragma once
// The host's network interfaces as the responder needs them: which addresses each one
// advertises, and whether a sender is on one of its subnets. ListInterfaces is the only
// platform code.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::discovery {

struct IPv4 {
  std::array<uint8_t, 4> bytes{};
  uint8_t prefixLength = 32;
};

struct IPv6 {
  std::array<uint8_t, 16> bytes{};
  uint32_t scope = 0;
  uint8_t prefixLength = 128;
  // Usable as a source: neither deprecated, nor tentative, nor failed duplicate detection.
  bool preferred = true;
};

struct NetInterface {
  std::string name;
  uint32_t index = 0;      // the interface index IPv6 uses (group joins, arrival interface)
  uint32_t ipv4Index = 0;  // the one IPv4 reports as the arrival interface (the same on Linux)
  bool up = false;
  bool multicast = false;
  std::vector<IPv4> ipv4;
  std::vector<IPv6> ipv6;
};

std::vector<NetInterface> ListInterfaces();

// Interfaces that are up and able to multicast.
std::vector<NetInterface> MulticastInterfaces(const std::vector<NetInterface>& all);

struct Addresses {
  std::vector<std::array<uint8_t, 4>> ipv4;
  std::vector<std::array<uint8_t, 16>> ipv6;
  bool Empty() const { return ipv4.empty() && ipv6.empty(); }
  bool operator==(const Addresses&) const = default;
};
// The addresses of `before` that `after` no longer holds.
Addresses Removed(const Addresses& before, const Addresses& after);
// What one interface advertises: every IPv4 address that is not a loopback address; its
// preferred global unicast IPv6 addresses, or when it has none its preferred link-local
// ones. Deprecated and tentative IPv6 addresses are never advertised: the system's own
// responder leaves them out too, and a phone cannot use them.
Addresses AdvertisedAddresses(const NetInterface& iface);

// A source address of a received packet: IPv4 in the first four bytes unless v6.
struct SourceAddress {
  bool v6 = false;
  std::array<uint8_t, 16> bytes{};
};
// True when `source` lies on a subnet of `iface` (any of its addresses, preferred or not)
// or is a link-local address, which is on-link wherever it arrives.
bool OnLink(const NetInterface& iface, const SourceAddress& source);

}  // namespace orvane::discovery
