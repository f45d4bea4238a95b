// Interface list from getifaddrs.
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

#include "discovery/interfaces.h"

namespace orvane::discovery {

// Folds the entries of getifaddrs, one per address, into one NetInterface per name. If the call
// fails the result is empty, which a caller cannot tell from a host without interfaces.
std::vector<NetInterface> ListInterfaces() {
  std::vector<NetInterface> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_name) continue;
    auto found = std::find_if(out.begin(), out.end(), [&](const NetInterface& i) { return i.name == it->ifa_name; });
    if (found == out.end()) {
      NetInterface n;
      n.name = it->ifa_name;
      // if_nametoindex gives 0 when the name no longer exists, for example when the interface went
      // away after the list was taken.
      n.index = if_nametoindex(it->ifa_name);
      out.push_back(n);
      // Taken again because push_back may have moved the elements.
      found = out.end() - 1;
    }
    found->up = found->up || (it->ifa_flags & IFF_UP);
    found->multicast = found->multicast || (it->ifa_flags & IFF_MULTICAST);
    // Flags are merged before this check, so an interface without addresses is still listed.
    if (!it->ifa_addr) continue;
    if (it->ifa_addr->sa_family == AF_INET) {
      const auto* sin = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
      std::array<uint8_t, 4> a;
      std::memcpy(a.data(), &sin->sin_addr, 4);
      found->ipv4.push_back(a);
    } else if (it->ifa_addr->sa_family == AF_INET6) {
      const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr);
      IPv6 a;
      std::memcpy(a.bytes.data(), &sin6->sin6_addr, 16);
      a.scope = sin6->sin6_scope_id;
      found->ipv6.push_back(a);
    }
  }
  freeifaddrs(list);
  return out;
}

}  // namespace orvane::discovery
