// The control server under load, against bare loopback baselines measured in the same run:
//  1. ping round trip through the server vs. a bare TCP echo (median and p99);
//  2. one connection streaming "move" lines vs. a bare reader that only splits lines;
//  3. 10,000 idle connections: memory per connection, threads, CPU while idle, and the ping
//     round trip of another connection meanwhile;
//  4. 2,000 connections opened and closed as fast as possible.
// Loopback only (run it inside scripts/in-netns); every loop is bounded in count and time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "load_helpers.h"
#include "protocol/messages.h"
#include "server/runtime.h"
#include "support/log.h"

using namespace orvane;
using bench::NullController;
using bench::ReadLines;
using bench::SendAll;
using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

int ConnectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  timeval tv{5, 0};  // no read waits forever
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd); }
  int Accept() {
    int c = ::accept(fd, nullptr, nullptr);
    int one = 1;
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return c;
  }
};

std::vector<double> PingTimes(int fd, const std::string& ping, int n) {
  std::vector<double> us;
  us.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    auto t0 = SteadyClock::now();
    if (!SendAll(fd, ping) || !ReadLines(fd, 1)) break;
    us.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - t0).count());
  }
  return us;
}

double Pct(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

long StatusKiB(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

template <class F>
bool WaitUntil(F f, std::chrono::milliseconds limit) {
  auto end = SteadyClock::now() + limit;
  while (!f()) {
    if (SteadyClock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

const std::string kPing = "{\"type\":\"ping\"}\n";

// A connection past the greeting and hello.
int Phone(int port) {
  int fd = ConnectTo(port);
  if (fd < 0) return -1;
  ReadLines(fd, 2);
  SendAll(fd, "{\"type\":\"hello\",\"appCode\":\"" + std::string(protocol::AppCode()) + "\"}\n");
  return fd;
}

}  // namespace

int main() {
  log::SetOutputs({});  // the server's own log lines would only slow it down here
  rlimit nofile{};
  getrlimit(RLIMIT_NOFILE, &nofile);
  nofile.rlim_cur = nofile.rlim_max;
  setrlimit(RLIMIT_NOFILE, &nofile);

  auto ctrl = std::make_shared<NullController>();
  server::RuntimeOptions o;
  o.laser = [](laser::Command) {};
  // Every connection here comes from one address and many never say hello.
  o.maxConnectionsPerAddress = 1 << 20;
  o.maxConnections = 1 << 20;
  server::Runtime rt(0, ctrl, o);
  if (auto err = rt.Start(Context::Background()); err.Failed()) {
    std::printf("start: %s\n", err.Text().c_str());
    return 1;
  }
  int port = static_cast<int>(rt.ListeningPort());

  // 1. Ping round trip.
  {
    constexpr int n = 5000;
    Listener echo;
    std::thread server([&] {
      int c = echo.Accept();
      char buf[4096];
      for (ssize_t k; (k = ::recv(c, buf, sizeof buf, 0)) > 0;) ::send(c, buf, static_cast<size_t>(k), MSG_NOSIGNAL);
      ::close(c);
    });
    int e = ConnectTo(echo.port);
    auto bare = PingTimes(e, kPing, n);
    ::close(e);
    server.join();
    int p = Phone(port);
    auto through = PingTimes(p, kPing, n);
    ::close(p);
    std::printf("ping round trip (%d each): server median %.1f us p99 %.1f us; bare echo median %.1f us p99 %.1f us\n",
                n, Pct(through, 0.5), Pct(through, 0.99), Pct(bare, 0.5), Pct(bare, 0.99));
    std::printf("  ratio median %.2f, p99 %.2f (limit 1.5)\n", Pct(through, 0.5) / Pct(bare, 0.5),
                Pct(through, 0.99) / Pct(bare, 0.99));
  }

  // 2. Streaming move lines. Both sides are limited by the loopback transfer as much as by
  // their own work, and one short run of each varies a lot with scheduling, so each is run
  // five times, alternately, and the best run of each is compared.
  {
    constexpr int lines = 500000;
    constexpr int rounds = 5;
    // The same bytes for both, built before either is timed.
    std::string payload;
    for (int i = 0; i < lines; ++i) payload += "{\"type\":\"move\",\"x\":1.25,\"y\":-0.5}\n";
    payload += kPing;
    auto stream = [&](int fd) {
      auto t0 = SteadyClock::now();
      std::thread writer([&] { SendAll(fd, payload); });
      bool ok = ReadLines(fd, 1);
      writer.join();
      double s = std::chrono::duration<double>(SteadyClock::now() - t0).count();
      return ok ? lines / s : 0.0;
    };
    auto bareRun = [&] {
      Listener bareLn;
      std::thread bareReader([&] {
        int c = bareLn.Accept();
        char buf[65536];
        int seen = 0;
        for (ssize_t k; seen <= lines && (k = ::recv(c, buf, sizeof buf, 0)) > 0;) {
          seen += static_cast<int>(std::count(buf, buf + k, '\n'));
        }
        SendAll(c, "done\n");
        ::close(c);
      });
      int b = ConnectTo(bareLn.port);
      double r = b >= 0 ? stream(b) : 0.0;
      if (b < 0) ::shutdown(bareLn.fd, SHUT_RDWR);
      bareReader.join();
      if (b >= 0) ::close(b);
      return r;
    };
    auto serverRun = [&] {
      int p = Phone(port);
      if (p < 0) return 0.0;
      double r = stream(p);
      ::close(p);
      return r;
    };
    double bareRate = 0, rate = 0;
    std::string each;
    for (int i = 0; i < rounds; ++i) {
      double b = bareRun();
      double r = serverRun();
      bareRate = std::max(bareRate, b);
      rate = std::max(rate, r);
      char buf[32];
      std::snprintf(buf, sizeof buf, " %.2f", b > 0 ? r / b : 0.0);
      each += buf;
    }
    std::printf("move lines on one connection (%d lines, best of %d alternate runs): server %.0f lines/s, bare line splitter %.0f lines/s, ratio %.2f (goal >= 0.5); per round:%s; %lld controller calls\n",
                lines, rounds, rate, bareRate, bareRate > 0 ? rate / bareRate : 0.0, each.c_str(),
                static_cast<long long>(ctrl->calls.load()));
  }

  // 3. 10,000 idle connections, held by a child process so that the server's memory is
  // measured alone.
  {
    constexpr int conns = 10000;
    WaitUntil([&] { return rt.ActiveConnections() == 0; }, 5s);
    std::this_thread::sleep_for(200ms);
    long rssBefore = StatusKiB("VmRSS:");
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return 1;
    pid_t child = fork();
    if (child == 0) {
      std::vector<int> fds;
      for (int i = 0; i < conns; ++i) {
        int fd = ConnectTo(port);
        if (fd < 0) break;
        fds.push_back(fd);
      }
      char go;
      ssize_t ignored = ::read(pipeFds[0], &go, 1);  // held until the parent says
      (void)ignored;
      for (int fd : fds) ::close(fd);
      _exit(0);
    }
    bool all = WaitUntil([&] { return rt.ActiveConnections() >= conns; }, 60s);
    std::this_thread::sleep_for(500ms);
    long rssAfter = StatusKiB("VmRSS:");
    long threads = StatusKiB("Threads:");
    double cpu0 = CpuSeconds();
    std::this_thread::sleep_for(2s);
    double idleCpu = CpuSeconds() - cpu0;
    int p = Phone(port);
    auto times = PingTimes(p, kPing, 2000);
    ::close(p);
    std::printf("%lld idle connections (all accepted: %s): %.1f KiB per connection (goal < 16), %ld threads in the process, %.3f s CPU over 2 s idle\n",
                static_cast<long long>(rt.ActiveConnections()), all ? "yes" : "no",
                static_cast<double>(rssAfter - rssBefore) / conns, threads, idleCpu);
    std::printf("  ping meanwhile: median %.1f us, p99 %.1f us (goal p99 < 5000 us)\n", Pct(times, 0.5),
                Pct(times, 0.99));
    ssize_t ignored = ::write(pipeFds[1], "x", 1);
    (void)ignored;
    waitpid(child, nullptr, 0);
    bool drained = WaitUntil([&] { return rt.ActiveConnections() == 0; }, 60s);
    std::printf("  after they closed: %lld connections (%s)\n", static_cast<long long>(rt.ActiveConnections()),
                drained ? "drained" : "NOT drained");
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
  }

  // 4. Open and close churn.
  {
    constexpr int conns = 2000;
    auto t0 = SteadyClock::now();
    int opened = 0;
    for (int i = 0; i < conns && SteadyClock::now() - t0 < 60s; ++i) {
      int fd = ConnectTo(port);
      if (fd >= 0) {
        ++opened;
        ::close(fd);
      }
    }
    double s = std::chrono::duration<double>(SteadyClock::now() - t0).count();
    int p = Phone(port);
    bool alive = p >= 0 && !PingTimes(p, kPing, 1).empty();
    if (p >= 0) ::close(p);
    bool drained = WaitUntil([&] { return rt.ActiveConnections() == 0; }, 30s);
    std::printf("open/close churn: %d of %d connections in %.2f s (%.0f per s); server running %s, answers ping %s, ActiveConnections back to %lld%s\n",
                opened, conns, s, opened / s, rt.Running() ? "yes" : "no", alive ? "yes" : "no",
                static_cast<long long>(rt.ActiveConnections()), drained ? "" : " (NOT drained)");
  }
  rt.Stop();
  return 0;
}
