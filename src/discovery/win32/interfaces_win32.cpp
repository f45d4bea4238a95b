// Interface list from GetAdaptersAddresses, with each address's on-link prefix length and
// each IPv6 address's duplicate-detection state and preferred lifetime.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "discovery/interfaces.h"
#include "support/win32/utf16.h"

namespace orvane::discovery {

std::vector<NetInterface> ListInterfaces() {
  std::vector<NetInterface> out;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buf;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  // The list can grow between the two calls; a few tries are enough.
  for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buf.resize(size);
    rc = GetAdaptersAddresses(AF_UNSPEC,
                              GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                              nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
  }
  if (rc != NO_ERROR) return out;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()); a; a = a->Next) {
    NetInterface n;
    n.name = a->FriendlyName ? win32::Narrow(a->FriendlyName) : std::string(a->AdapterName);
    // IPv6 group joins go by index; IPv4 ones go by address. Arrival interfaces come as the
    // index of each family.
    n.index = a->Ipv6IfIndex ? a->Ipv6IfIndex : a->IfIndex;
    n.ipv4Index = a->IfIndex;
    n.up = a->OperStatus == IfOperStatusUp;
    n.multicast = (a->Flags & IP_ADAPTER_NO_MULTICAST) == 0;
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      if (!sa) continue;
      if (sa->sa_family == AF_INET) {
        IPv4 v4;
        std::memcpy(v4.bytes.data(), &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, 4);
        v4.prefixLength = std::min<uint8_t>(u->OnLinkPrefixLength, 32);
        n.ipv4.push_back(v4);
      } else if (sa->sa_family == AF_INET6) {
        const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(sa);
        IPv6 v6;
        std::memcpy(v6.bytes.data(), &sin6->sin6_addr, 16);
        v6.scope = sin6->sin6_scope_id;
        v6.prefixLength = std::min<uint8_t>(u->OnLinkPrefixLength, 128);
        // Deprecated, tentative and duplicate addresses are not in the preferred state.
        v6.preferred = u->DadState == IpDadStatePreferred && u->PreferredLifetime != 0;
        n.ipv6.push_back(v6);
      }
    }
    out.push_back(std::move(n));
  }
  return out;
}

}  // namespace orvane::discovery
