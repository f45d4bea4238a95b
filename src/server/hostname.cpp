#include "server/runtime_impl.h"
#include "support/system.h"

namespace orvane::server {

std::string DeviceName() { return sys::HostName().value_or("Orvane-Server"); }

std::string AddressText(const asio::ip::tcp::endpoint& ep) {
  auto addr = ep.address();
  if (addr.is_v6() && addr.to_v6().is_v4_mapped()) {
    addr = asio::ip::make_address_v4(asio::ip::v4_mapped, addr.to_v6());
  }
  std::string host = addr.to_string();
  if (addr.is_v6()) host = "[" + host + "]";
  return host + ":" + std::to_string(ep.port());
}

}  // namespace orvane::server
