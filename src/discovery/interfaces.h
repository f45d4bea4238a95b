#pragma once
// The host's network interfaces as the responder needs them, and the addresses it
// advertises. ListInterfaces is the only platform code (getifaddrs / GetAdaptersAddresses).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::discovery {

struct IPv6 {
  std::array<uint8_t, 16> bytes{};
  uint32_t scope = 0;
};

struct NetInterface {
  std::string name;
  uint32_t index = 0;
  bool up = false;
  bool multicast = false;
  std::vector<std::array<uint8_t, 4>> ipv4;
  std::vector<IPv6> ipv6;
};

std::vector<NetInterface> ListInterfaces();

// Interfaces that are up and able to multicast.
std::vector<NetInterface> MulticastInterfaces(const std::vector<NetInterface>& all);

struct Addresses {
  std::vector<std::array<uint8_t, 4>> ipv4;
  std::vector<std::array<uint8_t, 16>> ipv6;
};
// From the given interfaces: every IPv4 address that is not a loopback address; the global
// unicast IPv6 addresses, or on an interface that has none its link-local unicast ones.
// An address seen on two interfaces is listed once.
Addresses GatherAddresses(const std::vector<NetInterface>& interfaces);

}  // namespace orvane::discovery
