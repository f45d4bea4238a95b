// Interface and unicast address notices from the IP helper; they come on a system thread
// and are handed to the I/O thread.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <atomic>
#include <memory>

#include "discovery/network_watch.h"

namespace orvane::discovery {

namespace {

struct Inner : std::enable_shared_from_this<Inner> {
  explicit Inner(asio::io_context& io) : io(io) {}
  asio::io_context& io;
  std::function<void()> changed;  // touched on the I/O thread only
  std::atomic<bool> live{true};
};

class IpHelperWatch final : public NetworkWatch {
 public:
  explicit IpHelperWatch(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  ~IpHelperWatch() override {
    // CancelMibChangeNotify2 returns once no callback runs any more.
    inner_->live = false;
    if (interfaces_) CancelMibChangeNotify2(interfaces_);
    if (addresses_) CancelMibChangeNotify2(addresses_);
    inner_->changed = nullptr;
  }
  bool Start() {
    const NETIO_STATUS a = NotifyIpInterfaceChange(AF_UNSPEC, &OnInterface, inner_.get(), FALSE, &interfaces_);
    const NETIO_STATUS b =
        NotifyUnicastIpAddressChange(AF_UNSPEC, &OnAddress, inner_.get(), FALSE, &addresses_);
    if (a != NO_ERROR) interfaces_ = nullptr;
    if (b != NO_ERROR) addresses_ = nullptr;
    return interfaces_ || addresses_;
  }

 private:
  static void Post(void* context) {
    auto* inner = static_cast<Inner*>(context);
    if (!inner || !inner->live) return;
    // Until the cancel has returned, the watch (and so `inner`) lives.
    asio::post(inner->io, [inner = inner->shared_from_this()] {
      if (inner->changed) inner->changed();
    });
  }
  static void NETIOAPI_API_ OnInterface(void* context, MIB_IPINTERFACE_ROW*, MIB_NOTIFICATION_TYPE) { Post(context); }
  static void NETIOAPI_API_ OnAddress(void* context, MIB_UNICASTIPADDRESS_ROW*, MIB_NOTIFICATION_TYPE) { Post(context); }

  std::shared_ptr<Inner> inner_;
  HANDLE interfaces_ = nullptr, addresses_ = nullptr;
};

}  // namespace

std::unique_ptr<NetworkWatch> WatchNetwork(asio::io_context& io, std::function<void()> changed) {
  auto inner = std::make_shared<Inner>(io);
  inner->changed = std::move(changed);
  auto watch = std::make_unique<IpHelperWatch>(inner);
  if (!watch->Start()) return nullptr;
  return watch;
}

}  // namespace orvane::discovery
