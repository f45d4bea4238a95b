// Interface list from getifaddrs, with each IPv6 address's state (deprecated, tentative,
// failed duplicate detection) from a netlink address dump, which getifaddrs leaves out.
#include <ifaddrs.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <utility>

#include "discovery/interfaces.h"

namespace orvane::discovery {

namespace {

using AddressKey = std::pair<uint32_t, std::array<uint8_t, 16>>;  // interface index, address

// The number of bits set in a netmask.
uint8_t PrefixLength(const void* bytes, size_t size) {
  int bits = 0;
  const auto* b = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < size; ++i) bits += std::popcount(b[i]);
  return static_cast<uint8_t>(bits);
}

// Flags of every IPv6 address by interface and address. Empty when netlink cannot be
// asked; the addresses then count as preferred, as they did before the kernel had states.
std::map<AddressKey, uint32_t> Ipv6Flags() {
  // The key needs the interface index because a link-local address such as fe80::1 can exist on
  // several interfaces, with a different state on each.
  std::map<AddressKey, uint32_t> out;
  int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return out;
  // One second for each recv, so a missing reply ends the loop below instead of blocking the
  // caller.
  timeval timeout{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  struct {
    nlmsghdr header;
    ifaddrmsg body;
  } request{};
  // Header and body go out as one message, so the length covers both. The dump flag asks for the
  // whole address table rather than a single entry.
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_GETADDR;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.body.ifa_family = AF_INET6;
  if (send(fd, &request, sizeof request, 0) < 0) {
    close(fd);
    return out;
  }
  alignas(nlmsghdr) unsigned char buf[16384];
  // A dump ends with NLMSG_DONE; the reads are bounded in number and each in time.
  for (int reads = 0; reads < 4096; ++reads) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    // A timeout, an error or an empty read ends the dump early; the flags gathered so far are
    // still returned.
    if (n <= 0) break;
    // One read can hold several messages. NLMSG_NEXT lowers this count as it steps, and NLMSG_OK
    // stops the walk when no whole message remains.
    auto left = static_cast<unsigned int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
        close(fd);
        return out;
      }
      if (h->nlmsg_type != RTM_NEWADDR) continue;
      auto* ifa = static_cast<ifaddrmsg*>(NLMSG_DATA(h));
      // The header field has room for only the low eight flags. A kernel that sends IFA_FLAGS
      // gives the full 32 bits there, and that value then replaces this one.
      uint32_t flags = ifa->ifa_flags;
      std::array<uint8_t, 16> address{};
      bool found = false;
      int attrLeft = static_cast<int>(IFA_PAYLOAD(h));
      for (auto* a = IFA_RTA(ifa); RTA_OK(a, attrLeft); a = RTA_NEXT(a, attrLeft)) {
        if (a->rta_type == IFA_ADDRESS && RTA_PAYLOAD(a) == 16) {
          std::memcpy(address.data(), RTA_DATA(a), 16);
          found = true;
        } else if (a->rta_type == IFA_FLAGS && RTA_PAYLOAD(a) == 4) {
          std::memcpy(&flags, RTA_DATA(a), 4);
        }
      }
      // Messages without a 16-byte address are left out, since there would be nothing to look them
      // up by.
      if (found) out[{ifa->ifa_index, address}] = flags;
    }
  }
  close(fd);
  return out;
}

}  // namespace

std::vector<NetInterface> ListInterfaces() {
  std::vector<NetInterface> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  // Read once for the whole list. The two kernel queries are separate, so an address can be in one
  // and not in the other; such an address keeps the default, preferred.
  auto flags = Ipv6Flags();
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_name) continue;
    // getifaddrs returns an entry per address, so one interface comes up several times. Entries
    // are gathered by name, in the order the names first appear.
    auto found = std::find_if(out.begin(), out.end(), [&](const NetInterface& i) { return i.name == it->ifa_name; });
    if (found == out.end()) {
      NetInterface n;
      n.name = it->ifa_name;
      n.index = n.ipv4Index = if_nametoindex(it->ifa_name);
      out.push_back(n);
      // push_back may move the elements, which leaves the old iterator invalid.
      found = out.end() - 1;
    }
    found->up = found->up || (it->ifa_flags & IFF_UP);
    found->multicast = found->multicast || (it->ifa_flags & IFF_MULTICAST);
    // An entry can come without an address; it still counts for the name and flags above.
    if (!it->ifa_addr) continue;
    if (it->ifa_addr->sa_family == AF_INET) {
      IPv4 a;
      std::memcpy(a.bytes.data(), &reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr, 4);
      if (it->ifa_netmask) {
        a.prefixLength = PrefixLength(&reinterpret_cast<const sockaddr_in*>(it->ifa_netmask)->sin_addr, 4);
      }
      found->ipv4.push_back(a);
    } else if (it->ifa_addr->sa_family == AF_INET6) {
      const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr);
      IPv6 a;
      std::memcpy(a.bytes.data(), &sin6->sin6_addr, 16);
      a.scope = sin6->sin6_scope_id;
      if (it->ifa_netmask) {
        a.prefixLength =
            PrefixLength(&reinterpret_cast<const sockaddr_in6*>(it->ifa_netmask)->sin6_addr, 16);
      }
      // Must use the same index and byte order as Ipv6Flags does, or nothing matches and
      // deprecated addresses pass as preferred.
      auto f = flags.find({found->index, a.bytes});
      if (f != flags.end()) {
        a.preferred = (f->second & (IFA_F_DEPRECATED | IFA_F_TENTATIVE | IFA_F_DADFAILED)) == 0;
      }
      found->ipv6.push_back(a);
    }
  }
  // Names and addresses were copied out above, so nothing in the result points into the freed
  // list.
  freeifaddrs(list);
  return out;
}

}  // namespace orvane::discovery
