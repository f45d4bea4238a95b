// orvane-phone HOST:PORT [COMMAND...]
// Connects like the phone app: shows the greeting, says hello with the app code the server
// announced, then sends each COMMAND (or each line typed on standard input) and prints every
// reply. When the commands are done it waits a moment (the server applies what its input
// queue still holds at the end of the stream for a few seconds only), closes its side and
// waits for the server to close.
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "phone_commands.h"

using asio::ip::tcp;

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "orvane-phone: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help") {
    std::fprintf(stderr, "usage: orvane-phone HOST:PORT [COMMAND...]\n%s", orvane::phone::kCommandHelp);
    return 2;
  }
  std::string target = argv[1];
  auto colon = target.rfind(':');
  if (colon == std::string::npos) return Fail("address must be HOST:PORT, not " + target);
  std::string host = target.substr(0, colon), port = target.substr(colon + 1);
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

  asio::io_context io;
  tcp::socket socket(io);
  std::error_code ec;
  auto endpoints = tcp::resolver(io).resolve(host, port, ec);
  if (!ec) asio::connect(socket, endpoints, ec);
  if (ec) return Fail("cannot connect to " + target + ": " + ec.message());

  std::string buf;
  auto readLine = [&](std::string& line) {
    std::size_t n = asio::read_until(socket, asio::dynamic_buffer(buf), '\n', ec);
    if (ec) return false;
    line = buf.substr(0, n - 1);
    buf.erase(0, n);
    return true;
  };

  std::string welcome, connected;
  if (!readLine(welcome) || !readLine(connected)) {
    return Fail("connection closed by " + target + " before its greeting");
  }
  std::printf("< %s\n< %s\n", welcome.c_str(), connected.c_str());
  std::string appCode = orvane::phone::StringField(welcome, "appCode");

  std::atomic<bool> closed{false};
  std::thread reader([&] {
    std::string line;
    while (readLine(line)) {
      std::printf("< %s\n", line.c_str());
      std::fflush(stdout);
    }
    closed = true;
  });

  bool failed = false;
  auto send = [&](const std::string& line) {
    if (closed) return false;
    std::error_code wec;
    asio::write(socket, asio::buffer(line + "\n"), wec);
    if (wec) return false;
    std::printf("> %s\n", line.c_str());
    std::fflush(stdout);
    return true;
  };
  auto command = [&](const std::string& text) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) return true;
    if (text.rfind("sleep ", 0) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(text.c_str() + 6)));
      return true;
    }
    auto line = orvane::phone::CommandLine(text);
    if (line.Failed()) {
      std::fprintf(stderr, "orvane-phone: %s", line.Error().Text().c_str());
      failed = true;
      return true;
    }
    return send(*line);
  };

  bool open = send(R"({"type":"hello","appCode":")" + appCode + R"("})");
  if (argc > 2) {
    for (int i = 2; open && i < argc; ++i) open = command(argv[i]);
  } else {
    for (std::string text; open && std::getline(std::cin, text);) open = command(text);
  }
  if (open) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  std::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  reader.join();
  if (!open) return Fail("connection closed by " + target);
  return failed ? 1 : 0;
}
