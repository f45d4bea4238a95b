#pragma once
// Receiving a packet together with the interface it arrived on (IP_PKTINFO and
// IPV6_PKTINFO), which the socket API of Asio does not report. One implementation per OS.
#include <asio.hpp>
#include <cstddef>
#include <cstdint>
#include <span>

namespace orvane::discovery {

struct Arrival {
  size_t size = 0;
  asio::ip::udp::endpoint from;
  uint32_t interfaceIndex = 0;  // 0 when the system did not say, or the packet was cut
};

// Asks the socket to report each packet's arrival interface, and keeps the socket from
// every child process the program starts.
asio::error_code ReportArrivalInterface(asio::ip::udp::socket& socket, bool v6);

// Reads one waiting packet without blocking; asio::error::would_block when none waits.
asio::error_code ReceiveWithArrival(asio::ip::udp::socket& socket, bool v6, std::span<uint8_t> buffer,
                                    Arrival& out);

}  // namespace orvane::discovery
