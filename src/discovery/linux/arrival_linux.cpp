// Arrival interface from recvmsg with IP_PKTINFO / IPV6_PKTINFO control messages.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "discovery/arrival.h"

namespace orvane::discovery {

namespace {
asio::error_code LastError() { return asio::error_code(errno, asio::system_category()); }
}  // namespace

asio::error_code ReportArrivalInterface(asio::ip::udp::socket& socket, bool v6) {
  // No child process the program starts (a folder browser) may keep port 5353.
  const int fd = socket.native_handle();
  if (const int flags = fcntl(fd, F_GETFD); flags < 0 || fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0) return LastError();
  int on = 1;
  int rc = v6 ? setsockopt(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof on)
              : setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
  return rc == 0 ? asio::error_code() : LastError();
}

asio::error_code ReceiveWithArrival(asio::ip::udp::socket& socket, bool v6, std::span<uint8_t> buffer,
                                    Arrival& out) {
  sockaddr_storage from{};
  iovec iov{buffer.data(), buffer.size()};
  alignas(cmsghdr) unsigned char control[256];
  msghdr msg{};
  msg.msg_name = &from;
  msg.msg_namelen = sizeof from;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n = recvmsg(socket.native_handle(), &msg, MSG_DONTWAIT);
  if (n < 0) return LastError();
  out = Arrival{};
  // The endpoint's size follows its family, so the address goes in before resize.
  std::memcpy(out.from.data(), &from, std::min<size_t>(msg.msg_namelen, out.from.capacity()));
  out.from.resize(std::min<size_t>(msg.msg_namelen, out.from.capacity()));
  if (msg.msg_flags & MSG_TRUNC) return {};  // cut short: no interface, so it is dropped
  out.size = static_cast<size_t>(n);
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (!v6 && c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
      in_pktinfo info;
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      out.interfaceIndex = static_cast<uint32_t>(info.ipi_ifindex);
    } else if (v6 && c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO) {
      in6_pktinfo info;
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      out.interfaceIndex = info.ipi6_ifindex;
    }
  }
  return {};
}

}  // namespace orvane::discovery
