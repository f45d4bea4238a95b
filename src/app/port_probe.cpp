#include "app/port_probe.h"

#include <asio.hpp>
#include <chrono>

namespace orvane::app {

bool IsPortOpen(int64_t port) {
  if (port < 1 || port > 65535) return false;
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  bool connected = false;
  socket.async_connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)},
                       [&](const std::error_code& ec) { connected = !ec; });
  // Returns early once the connect finishes; at the time limit the handler has not run and
  // connected is still false.
  io.run_for(std::chrono::milliseconds(300));
  std::error_code ignored;
  socket.close(ignored);
  return connected;
}

bool GreetsLikeThisProgram(int64_t port) {
  if (port < 1 || port > 65535) return false;
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  std::string line;
  bool greeted = false;
  socket.async_connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)},
                       [&](const std::error_code& ec) {
                         if (ec) return;
                         asio::async_read_until(socket, asio::dynamic_buffer(line, 1024), '\n',
                                                [&](const std::error_code& readEc, size_t) {
                                                  greeted = !readEc && line.find("\"type\":\"welcome\"") != std::string::npos;
                                                });
                       });
  io.run_for(std::chrono::milliseconds(1000));
  std::error_code ignored;
  socket.close(ignored);
  return greeted;
}

}  // namespace orvane::app
