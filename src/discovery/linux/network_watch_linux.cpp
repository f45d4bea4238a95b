// Link and address events from a netlink socket subscribed to the link, IPv4 address and
// IPv6 address groups.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "discovery/network_watch.h"

namespace orvane::discovery {

namespace {

constexpr int kReadsPerWake = 64;  // what is left is read at the next wake

struct Inner {
  explicit Inner(asio::io_context& io, int fd) : desc(io, fd) {}
  asio::posix::stream_descriptor desc;
  std::function<void()> changed;
};

void Wait(const std::shared_ptr<Inner>& inner) {
  inner->desc.async_wait(asio::posix::stream_descriptor::wait_read, [inner](asio::error_code ec) {
    if (ec || !inner->changed) return;
    alignas(nlmsghdr) unsigned char buf[8192];
    bool any = false;
    for (int n = 0; n < kReadsPerWake; ++n) {
      ssize_t got = recv(inner->desc.native_handle(), buf, sizeof buf, MSG_DONTWAIT);
      if (got > 0 || (got < 0 && errno == ENOBUFS)) {
        any = true;  // an overrun lost events: something changed all the same
        continue;
      }
      if (got == 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
      return;  // the socket failed: no more notices
    }
    if (any) inner->changed();
    if (inner->changed) Wait(inner);
  });
}

class NetlinkWatch final : public NetworkWatch {
 public:
  explicit NetlinkWatch(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) { Wait(inner_); }
  ~NetlinkWatch() override {
    inner_->changed = nullptr;
    asio::error_code ignored;
    inner_->desc.close(ignored);
  }

 private:
  std::shared_ptr<Inner> inner_;
};

}  // namespace

std::unique_ptr<NetworkWatch> WatchNetwork(asio::io_context& io, std::function<void()> changed) {
  int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) return nullptr;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    close(fd);
    return nullptr;
  }
  auto inner = std::make_shared<Inner>(io, fd);
  inner->changed = std::move(changed);
  return std::make_unique<NetlinkWatch>(std::move(inner));
}

}  // namespace orvane::discovery
