#include "discovery/interfaces.h"

#include <algorithm>

namespace orvane::discovery {

namespace {

bool isLoopback4(const std::array<uint8_t, 4>& a) { return a[0] == 127; }
bool isUnspecified4(const std::array<uint8_t, 4>& a) { return a == std::array<uint8_t, 4>{}; }

bool isLinkLocal6(const std::array<uint8_t, 16>& a) { return a[0] == 0xfe && (a[1] & 0xc0) == 0x80; }
bool isMulticast6(const std::array<uint8_t, 16>& a) { return a[0] == 0xff; }
bool isLoopbackOrUnspecified6(const std::array<uint8_t, 16>& a) {
  return std::all_of(a.begin(), a.begin() + 15, [](uint8_t b) { return b == 0; }) && a[15] <= 1;
}
bool isGlobalUnicast6(const std::array<uint8_t, 16>& a) {
  return !isLinkLocal6(a) && !isMulticast6(a) && !isLoopbackOrUnspecified6(a);
}

template <class T>
void addOnce(std::vector<T>& list, const T& v) {
  if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
}

}  // namespace

std::vector<NetInterface> MulticastInterfaces(const std::vector<NetInterface>& all) {
  std::vector<NetInterface> out;
  std::copy_if(all.begin(), all.end(), std::back_inserter(out),
               [](const NetInterface& i) { return i.up && i.multicast; });
  return out;
}

Addresses GatherAddresses(const std::vector<NetInterface>& interfaces) {
  Addresses out;
  for (const auto& iface : interfaces) {
    for (const auto& a : iface.ipv4) {
      if (!isLoopback4(a) && !isUnspecified4(a)) addOnce(out.ipv4, a);
    }
    bool hasGlobal = std::any_of(iface.ipv6.begin(), iface.ipv6.end(),
                                 [](const IPv6& a) { return isGlobalUnicast6(a.bytes); });
    for (const auto& a : iface.ipv6) {
      if (hasGlobal ? isGlobalUnicast6(a.bytes) : isLinkLocal6(a.bytes)) addOnce(out.ipv6, a.bytes);
    }
  }
  return out;
}

}  // namespace orvane::discovery
