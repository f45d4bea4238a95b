#include "discovery/responder.h"

#include <array>
#include <asio.hpp>
#include <atomic>
#include <mutex>
#include <thread>

#include "discovery/engine.h"
#include "support/log.h"
#include "support/system.h"

namespace orvane::discovery {

namespace {

using asio::ip::udp;

const auto kGroup4 = asio::ip::make_address_v4("224.0.0.251");
const auto kGroup6 = asio::ip::make_address_v6("ff02::fb");
constexpr int kHops = 255;  // multicast DNS packets go out with IP TTL / hop limit 255
constexpr size_t kMaxPacket = 9000;
constexpr int kMaxReceiveErrors = 1000;  // in a row, before a socket is given up

struct Socket {
  explicit Socket(asio::io_context& io) : sock(io) {}
  udp::socket sock;
  bool v6 = false;
  struct Joined {
    std::string name;
    asio::ip::address_v4 addr4;  // IPv4: the interface's address
    uint32_t index = 0;          // IPv6: the interface's index
  };
  std::vector<Joined> joined;
  udp::endpoint from;
  std::array<uint8_t, kMaxPacket> buf{};
  int errorsInRow = 0;
};

class responder : public ServerHandle {
 public:
  explicit responder(ServiceInfo info)
      : guard_(asio::make_work_guard(io_)), timer_(io_), random_(NewRandom()), info_(std::move(info)) {}

  ~responder() override { Shutdown(); }

  // Opens and joins both families; fails when neither could join on any interface.
  Error open(const std::vector<NetInterface>& interfaces) {
    sockets_[0] = openFamily(false, interfaces);
    sockets_[1] = openFamily(true, interfaces);
    if (!sockets_[0] && !sockets_[1]) {
      return Error::Of("could not join a multicast group on any interface");
    }
    engine_.emplace(Records(info_), *random_, Clock::TimePoint(std::chrono::steady_clock::now()));
    for (int i = 0; i < 2; ++i) {
      if (sockets_[i]) receive(i);
    }
    asio::post(io_, [this] { arm(); });
    thread_ = std::thread([this] { io_.run(); });
    return {};
  }

  Error Shutdown() override {
    {
      std::lock_guard lock(mu_);
      if (shut_) return Error::Of("server already shut down");
      shut_ = true;
    }
    if (!thread_.joinable()) return {};
    asio::post(io_, [this] {
      send(engine_->Close());
      closed_ = true;
      timer_.cancel();
      for (auto& s : sockets_) {
        if (s) {
          asio::error_code ignored;
          s->sock.close(ignored);
        }
      }
    });
    guard_.reset();
    thread_.join();
    return {};
  }

 private:
  std::unique_ptr<Socket> openFamily(bool v6, const std::vector<NetInterface>& interfaces) {
    const char* group = v6 ? "IPv6 group ff02::fb" : "IPv4 group 224.0.0.251";
    auto s = std::make_unique<Socket>(io_);
    s->v6 = v6;
    asio::error_code ec;
    auto fail = [&](const std::string& what) -> std::unique_ptr<Socket> {
      log::Printf("mdns: could not join the %s on any interface: %s", group, what.c_str());
      return nullptr;
    };
    s->sock.open(v6 ? udp::v6() : udp::v4(), ec);
    if (ec) return fail(ec.message());
    s->sock.set_option(udp::socket::reuse_address(true), ec);
    if (ec) return fail(ec.message());
    if (v6) s->sock.set_option(asio::ip::v6_only(true), ec);
    s->sock.bind(udp::endpoint(v6 ? asio::ip::address(asio::ip::address_v6::any())
                                  : asio::ip::address(asio::ip::address_v4::any()),
                               kMdnsPort),
                 ec);
    if (ec) return fail("bind port 5353: " + ec.message());
    asio::error_code ignored;
    s->sock.set_option(asio::ip::multicast::hops(kHops), ignored);
    s->sock.set_option(asio::ip::multicast::enable_loopback(true), ignored);
    std::string lastError = "no interface that is up and able to multicast";
    for (const auto& iface : interfaces) {
      Socket::Joined j{iface.name, {}, iface.index};
      if (v6) {
        if (iface.index == 0) continue;
        auto g = kGroup6;
        g.scope_id(iface.index);
        s->sock.set_option(asio::ip::multicast::join_group(g), ec);
      } else {
        if (iface.ipv4.empty()) {
          lastError = "no interface with an IPv4 address";
          continue;
        }
        j.addr4 = asio::ip::address_v4(iface.ipv4.front());
        s->sock.set_option(asio::ip::multicast::join_group(kGroup4, j.addr4), ec);
      }
      if (ec) {
        lastError = iface.name + ": " + ec.message();
        continue;
      }
      s->joined.push_back(std::move(j));
    }
    if (s->joined.empty()) return fail(lastError);
    return s;
  }

  void receive(int i) {
    Socket& s = *sockets_[i];
    s.sock.async_receive_from(asio::buffer(s.buf), s.from, [this, i](asio::error_code ec, size_t n) {
      Socket& s = *sockets_[i];
      if (closed_ || ec == asio::error::operation_aborted || !s.sock.is_open()) return;
      if (ec) {
        // Windows reports an earlier send's ICMP error on the next receive; keep going,
        // but not forever on a socket that only fails.
        if (++s.errorsInRow >= kMaxReceiveErrors) {
          log::Printf("mdns: receiving stopped: %s", ec.message().c_str());
          return;
        }
      } else {
        s.errorsInRow = 0;
        send(engine_->Receive(std::span<const uint8_t>(s.buf.data(), n), i, s.from.port(),
                              std::chrono::steady_clock::now()));
        arm();
      }
      receive(i);
    });
  }

  void arm() {
    if (closed_) return;
    auto next = engine_->NextDue();
    if (!next) return;
    timer_.expires_at(*next);
    timer_.async_wait([this](asio::error_code ec) {
      if (ec || closed_) return;
      send(engine_->Due(std::chrono::steady_clock::now()));
      arm();
    });
  }

  void send(const std::vector<Outgoing>& outs) {
    for (const auto& o : outs) {
      if (o.route == Route::Sender) {
        Socket& s = *sockets_[o.socket];
        asio::error_code ignored;
        s.sock.send_to(asio::buffer(o.packet), s.from, 0, ignored);
        continue;
      }
      for (int i = 0; i < 2; ++i) {
        if (!sockets_[i] || (o.route == Route::Group && i != o.socket)) continue;
        sendGroup(*sockets_[i], o);
      }
    }
  }

  void sendGroup(Socket& s, const Outgoing& o) {
    for (const auto& j : s.joined) {
      asio::error_code ec;
      udp::endpoint to;
      if (s.v6) {
        auto g = kGroup6;
        g.scope_id(j.index);
        to = udp::endpoint(g, kMdnsPort);
        s.sock.set_option(asio::ip::multicast::outbound_interface(j.index), ec);
      } else {
        to = udp::endpoint(kGroup4, kMdnsPort);
        s.sock.set_option(asio::ip::multicast::outbound_interface(j.addr4), ec);
      }
      if (!ec) s.sock.send_to(asio::buffer(o.packet), to, 0, ec);
      // Answers are not logged: a busy network would flood the log.
      if (ec && o.route == Route::Everywhere) {
        log::Printf("mdns: sending the %s on %s (%s) failed: %s", o.what, j.name.c_str(),
                    s.v6 ? "IPv6" : "IPv4", ec.message().c_str());
      }
    }
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  asio::steady_timer timer_;
  std::unique_ptr<Random> random_;
  ServiceInfo info_;
  std::optional<Engine> engine_;
  std::unique_ptr<Socket> sockets_[2];
  std::thread thread_;
  bool closed_ = false;  // touched only on the I/O thread
  std::mutex mu_;
  bool shut_ = false;
};

}  // namespace

Result<ServiceInfo> Prepare(const Registration& reg, const std::optional<std::string>& hostName,
                            const std::vector<NetInterface>& interfaces) {
  if (reg.port <= 0 || reg.port > 65535) {
    return Error::Of(log::Format("invalid port %lld", static_cast<long long>(reg.port)));
  }
  if (!hostName || hostName->empty()) return Error::Of("could not determine host name");
  Addresses addrs = GatherAddresses(MulticastInterfaces(interfaces));
  if (addrs.ipv4.empty() && addrs.ipv6.empty()) return Error::Of("could not determine host IP addresses");
  ServiceInfo info;
  info.instance = reg.instance;
  info.serviceType = reg.serviceType;
  info.domain = reg.domain;
  info.port = static_cast<uint16_t>(reg.port);
  info.txt = reg.txt;
  info.hostName = *hostName;
  info.ipv4 = std::move(addrs.ipv4);
  info.ipv6 = std::move(addrs.ipv6);
  return info;
}

Result<std::shared_ptr<ServerHandle>> Register(const Registration& reg) {
  std::vector<NetInterface> interfaces = ListInterfaces();
  auto info = Prepare(reg, sys::HostName(), interfaces);
  if (!info) return info.error();
  auto r = std::make_shared<responder>(std::move(*info));
  if (Error e = r->open(MulticastInterfaces(interfaces))) return e;
  return std::shared_ptr<ServerHandle>(std::move(r));
}

}  // namespace orvane::discovery
