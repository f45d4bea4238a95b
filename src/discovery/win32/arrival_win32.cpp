// Arrival interface from WSARecvMsg with IP_PKTINFO / IPV6_PKTINFO control data.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "discovery/arrival.h"

namespace orvane::discovery {

namespace {

asio::error_code LastError() { return asio::error_code(WSAGetLastError(), asio::system_category()); }

// WSARecvMsg is reached through a pointer the provider hands out; it is the same for every
// socket of the provider.
std::atomic<LPFN_WSARECVMSG> recvMsg{nullptr};

}  // namespace

asio::error_code ReportArrivalInterface(asio::ip::udp::socket& socket, bool v6) {
  SOCKET s = socket.native_handle();
  // Winsock sockets are inheritable from birth; no child process the program starts (a
  // folder browser) may keep port 5353.
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  DWORD on = 1;
  int rc = v6 ? setsockopt(s, IPPROTO_IPV6, IPV6_PKTINFO, reinterpret_cast<const char*>(&on), sizeof on)
              : setsockopt(s, IPPROTO_IP, IP_PKTINFO, reinterpret_cast<const char*>(&on), sizeof on);
  if (rc != 0) return LastError();
  if (!recvMsg.load()) {
    GUID id = WSAID_WSARECVMSG;
    LPFN_WSARECVMSG fn = nullptr;
    DWORD bytes = 0;
    if (WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &fn, sizeof fn, &bytes, nullptr,
                 nullptr) != 0) {
      return LastError();
    }
    recvMsg.store(fn);
  }
  return {};
}

asio::error_code ReceiveWithArrival(asio::ip::udp::socket& socket, bool v6, std::span<uint8_t> buffer,
                                    Arrival& out) {
  LPFN_WSARECVMSG fn = recvMsg.load();
  if (!fn) return asio::error::operation_not_supported;
  sockaddr_storage from{};
  WSABUF data{static_cast<ULONG>(buffer.size()), reinterpret_cast<char*>(buffer.data())};
  alignas(WSACMSGHDR) char control[256];
  WSAMSG msg{};
  msg.name = reinterpret_cast<sockaddr*>(&from);
  msg.namelen = sizeof from;
  msg.lpBuffers = &data;
  msg.dwBufferCount = 1;
  msg.Control = WSABUF{sizeof control, control};
  DWORD n = 0;
  out = Arrival{};
  if (fn(socket.native_handle(), &msg, &n, nullptr, nullptr) != 0) {
    if (WSAGetLastError() == WSAEMSGSIZE) return {};  // cut short: dropped
    return LastError();
  }
  // The endpoint's size follows its family, so the address goes in before resize.
  std::memcpy(out.from.data(), &from, std::min<size_t>(static_cast<size_t>(msg.namelen), out.from.capacity()));
  out.from.resize(std::min<size_t>(static_cast<size_t>(msg.namelen), out.from.capacity()));
  if (msg.dwFlags & MSG_TRUNC) return {};
  out.size = n;
  for (WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&msg); c; c = WSA_CMSG_NXTHDR(&msg, c)) {
    if (!v6 && c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
      IN_PKTINFO info;
      std::memcpy(&info, WSA_CMSG_DATA(c), sizeof info);
      out.interfaceIndex = info.ipi_ifindex;
    } else if (v6 && c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO) {
      IN6_PKTINFO info;
      std::memcpy(&info, WSA_CMSG_DATA(c), sizeof info);
      out.interfaceIndex = info.ipi6_ifindex;
    }
  }
  return {};
}

}  // namespace orvane::discovery
