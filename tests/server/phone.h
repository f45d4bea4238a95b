#pragma once
// A phone for tests: connects to the loopback address, sends raw bytes and reads reply lines
// with bounded waits, so a misbehaving server fails a test instead of hanging it.
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <optional>
#include <string>

namespace orvane::server::testing {

struct PhoneOptions {
  const char* from = nullptr;  // a loopback source address such as "127.0.0.2"
  int receiveBuffer = 0;       // bytes; 0 keeps the system's
};

class Phone {
 public:
  enum class Read { Line, Closed, Timeout };

  using Options = PhoneOptions;
  explicit Phone(int64_t port, Options o = {}) {
    std::error_code ec;
    socket_.open(asio::ip::tcp::v4(), ec);
    if (o.from) socket_.bind({asio::ip::make_address_v4(o.from), 0}, ec);
    if (o.receiveBuffer) socket_.set_option(asio::socket_base::receive_buffer_size(o.receiveBuffer), ec);
    if (!ec) socket_.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)}, ec);
    connected_ = !ec;
  }
  bool Connected() const { return connected_; }

  // False once the connection has failed.
  bool Send(const std::string& bytes) {
    std::error_code ec;
    asio::write(socket_, asio::buffer(bytes), ec);
    return !ec;
  }
  void SendLine(const std::string& line) { Send(line + "\n"); }
  void ShutdownSend() {
    std::error_code ec;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  }
  void Close() {
    std::error_code ec;
    socket_.close(ec);
  }
  // Closes with a reset instead of the orderly end.
  void Reset() {
    std::error_code ec;
    socket_.set_option(asio::socket_base::linger(true, 0), ec);
    socket_.close(ec);
  }

  // The next line with its line feed, or what ended the wait.
  Read Next(std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::error_code result = asio::error::would_block;
    std::size_t n = 0;
    asio::async_read_until(socket_, asio::dynamic_buffer(buf_), '\n',
                           [&](std::error_code ec, std::size_t len) {
                             result = ec;
                             n = len;
                           });
    io_.restart();
    io_.run_for(limit);
    if (result == asio::error::would_block) {
      socket_.cancel();
      io_.restart();
      io_.run();
      return Read::Timeout;
    }
    if (result) return Read::Closed;
    line = buf_.substr(0, n);
    buf_.erase(0, n);
    return Read::Line;
  }
  // The next line, or "" when none came.
  std::string Line(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::string line;
    return Next(line, limit) == Read::Line ? line : std::string();
  }
  // True when the server closes the connection (after any lines still on their way).
  bool ClosedByServer(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::string line;
    for (;;) {
      Read r = Next(line, limit);
      if (r == Read::Closed) return true;
      if (r == Read::Timeout) return false;
    }
  }

  // A phone that reaches the server at `host` (an address of this machine that is not
  // loopback, so that the connection's source is that address too).
  Phone(const std::string& host, int64_t port) {
    std::error_code ec;
    socket_.connect({asio::ip::make_address(host), static_cast<unsigned short>(port)}, ec);
    connected_ = !ec;
  }

 private:
  asio::io_context io_;
  asio::ip::tcp::socket socket_{io_};
  std::string buf_;
  bool connected_ = false;
};

}  // namespace orvane::server::testing
