// One connection streaming N "move" lines (then a ping) through the server, nothing else:
// a small, repeatable load for instruction counts. Run inside scripts/in-netns, e.g.
//   valgrind --tool=callgrind build/bench/bin/server_stream_profile 20000
// and again with 40000; the difference of the totals over 20,000 is the cost of one line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "load_helpers.h"
#include "protocol/messages.h"
#include "server/runtime.h"
#include "support/log.h"

using namespace orvane;
using bench::NullController;
using bench::ReadLines;
using bench::SendAll;

namespace {

}  // namespace

int main(int argc, char** argv) {
  const int lines = std::clamp(argc > 1 ? std::atoi(argv[1]) : 20000, 0, 10000000);
  log::SetOutputs({});
  server::RuntimeOptions o;
  o.laser = [](laser::Command) {};
  server::Runtime rt(0, std::make_shared<NullController>(), o);
  if (auto err = rt.Start(Context::Background()); err.Failed()) {
    std::printf("start: %s\n", err.Text().c_str());
    return 1;
  }
  std::string payload;
  for (int i = 0; i < lines; ++i) payload += "{\"type\":\"move\",\"x\":1.25,\"y\":-0.5}\n";
  payload += "{\"type\":\"ping\"}\n";

  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(rt.ListeningPort()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 1;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  timeval tv{30, 0};  // no read waits forever, even under valgrind
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  bool ok = ReadLines(fd, 2) &&
            SendAll(fd, "{\"type\":\"hello\",\"appCode\":\"" + std::string(protocol::AppCode()) + "\"}\n");

  const auto t0 = std::chrono::steady_clock::now();
  std::thread writer([&] { SendAll(fd, payload); });
  ok = ok && ReadLines(fd, 1);
  ::shutdown(fd, SHUT_RDWR);
  writer.join();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ::close(fd);
  rt.Stop();
  std::printf("%d move lines: %s, %.0f lines/s\n", lines, ok ? "pong received" : "NO PONG", lines / s);
  return ok ? 0 : 1;
}
