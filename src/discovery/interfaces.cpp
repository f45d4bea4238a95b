#include "discovery/interfaces.h"

#include <algorithm>
#include <iterator>

namespace orvane::discovery {

namespace {

bool IsLoopback4(const std::array<uint8_t, 4>& a) { return a[0] == 127; }
bool IsUnspecified4(const std::array<uint8_t, 4>& a) { return a == std::array<uint8_t, 4>{}; }
bool IsLinkLocal4(const uint8_t* a) { return a[0] == 169 && a[1] == 254; }

// Matches fe80::/10, so the second byte may be 0x80 to 0xbf.
bool IsLinkLocal6(const uint8_t* a) { return a[0] == 0xfe && (a[1] & 0xc0) == 0x80; }
bool IsMulticast6(const std::array<uint8_t, 16>& a) { return a[0] == 0xff; }
// Covers :: and ::1, which differ only in the last byte.
bool IsLoopbackOrUnspecified6(const std::array<uint8_t, 16>& a) {
  return std::all_of(a.begin(), a.begin() + 15, [](uint8_t b) { return b == 0; }) && a[15] <= 1;
}
// Whatever is left counts as global here, private fd00:: addresses included.
bool IsGlobalUnicast6(const std::array<uint8_t, 16>& a) {
  return !IsLinkLocal6(a.data()) && !IsMulticast6(a) && !IsLoopbackOrUnspecified6(a);
}

template <class T>
void AddOnce(std::vector<T>& list, const T& v) {
  if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
}

// The first `bits` bits of a and b are equal; a prefix longer than the address counts as
// the whole address.
bool SamePrefix(const uint8_t* a, const uint8_t* b, size_t size, unsigned bits) {
  bits = std::min<unsigned>(bits, static_cast<unsigned>(size * 8));
  size_t whole = bits / 8;
  if (!std::equal(a, a + whole, b)) return false;
  unsigned rest = bits % 8;
  // Also keeps a full-length prefix from reading one byte past the address.
  if (rest == 0) return true;
  // For a /20, two whole bytes are compared above and the mask 0xF0 covers the remaining 4 bits.
  auto mask = static_cast<uint8_t>(0xFF << (8 - rest));
  return (a[whole] & mask) == (b[whole] & mask);
}

}  // namespace

std::vector<NetInterface> MulticastInterfaces(const std::vector<NetInterface>& all) {
  std::vector<NetInterface> out;
  std::copy_if(all.begin(), all.end(), std::back_inserter(out),
               [](const NetInterface& i) { return i.up && i.multicast; });
  return out;
}

Addresses AdvertisedAddresses(const NetInterface& iface) {
  Addresses out;
  for (const auto& a : iface.ipv4) {
    if (!IsLoopback4(a.bytes) && !IsUnspecified4(a.bytes)) AddOnce(out.ipv4, a.bytes);
  }
  auto global = [](const IPv6& a) { return a.preferred && IsGlobalUnicast6(a.bytes); };
  bool hasGlobal = std::any_of(iface.ipv6.begin(), iface.ipv6.end(), global);
  for (const auto& a : iface.ipv6) {
    // Link-local addresses are a fallback, used only when the interface has no preferred global
    // one.
    if (hasGlobal ? global(a) : a.preferred && IsLinkLocal6(a.bytes.data())) AddOnce(out.ipv6, a.bytes);
  }
  return out;
}

Addresses Removed(const Addresses& before, const Addresses& after) {
  Addresses out;
  for (const auto& a : before.ipv4)
    if (std::find(after.ipv4.begin(), after.ipv4.end(), a) == after.ipv4.end()) out.ipv4.push_back(a);
  for (const auto& a : before.ipv6)
    if (std::find(after.ipv6.begin(), after.ipv6.end(), a) == after.ipv6.end()) out.ipv6.push_back(a);
  return out;
}

bool OnLink(const NetInterface& iface, const SourceAddress& source) {
  const uint8_t* s = source.bytes.data();
  if (source.v6) {
    // A link-local source counts as on the link whatever prefixes the interface has.
    return IsLinkLocal6(s) || std::any_of(iface.ipv6.begin(), iface.ipv6.end(), [&](const IPv6& a) {
             return SamePrefix(a.bytes.data(), s, 16, a.prefixLength);
           });
  }
  return IsLinkLocal4(s) || std::any_of(iface.ipv4.begin(), iface.ipv4.end(), [&](const IPv4& a) {
           return SamePrefix(a.bytes.data(), s, 4, a.prefixLength);
         });
}

}  // namespace orvane::discovery
