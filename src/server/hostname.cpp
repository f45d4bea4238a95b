/*
 * Turns network addresses into the texts used for hosts, endpoints and per-source counting. All of
 * them fold an IPv4-mapped IPv6 address into plain IPv4 first, so a client gets the same text
 * whichever kind of socket it arrived on.
 */
#include <algorithm>

#include "server/runtime_impl.h"
#include "support/system.h"

namespace orvane::server {

std::string DeviceName() { return sys::HostName().value_or("Orvane-Server"); }

asio::ip::address Unmapped(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  return address;
}

std::string HostText(const asio::ip::address& address) { return Unmapped(address).to_string(); }

std::string SourceText(const asio::ip::address& address) {
  if (!address.is_v6() || address.to_v6().is_v4_mapped()) return HostText(address);
  const asio::ip::address_v6 v6 = address.to_v6();
  // Every host of a link shares fe80::/64: there a host is known by its whole address.
  if (v6.is_link_local() || v6.is_loopback()) return HostText(address);
  asio::ip::address_v6::bytes_type bytes = v6.to_bytes();
  // Clears the last 8 of the 16 bytes, so hosts differing only there share one source.
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  return asio::ip::address_v6(bytes).to_string() + "/64";
}

std::string AddressText(const asio::ip::tcp::endpoint& ep) {
  std::string host = HostText(ep.address());
  // Only IPv6 text contains a colon; the brackets keep it apart from the port.
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return host + ":" + std::to_string(ep.port());
}

}  // namespace orvane::server
