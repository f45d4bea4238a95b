#pragma once
// Notices from the system that interfaces or their addresses changed, one implementation
// per OS (Linux: netlink link and address events; Windows: NotifyIpInterfaceChange and
// NotifyUnicastIpAddressChange). `changed` runs on the thread running `io`; what changed is
// for the caller to look up. Null when the system gives no notices: the responder then
// still looks before it answers or announces.
#include <asio.hpp>
#include <functional>
#include <memory>

namespace orvane::discovery {

class NetworkWatch {
 public:
  virtual ~NetworkWatch() = default;
};

// Destroy it on `io`'s thread; no `changed` runs afterwards.
std::unique_ptr<NetworkWatch> WatchNetwork(asio::io_context& io, std::function<void()> changed);

}  // namespace orvane::discovery
