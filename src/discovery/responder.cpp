/*
 * Runs a multicast DNS responder for one service on its own I/O thread. Register checks the
 * request with Prepare, then opens a Responder, which joins the multicast group with one socket
 * per address family. After that a readable socket or an expired timer drives it: the handler
 * refreshes the addresses, passes the event to the engine and sends the packets the engine
 * returns. Shutdown posts the goodbye to the same thread and waits for it to end. Engine and
 * sockets are used only on that thread once it runs, so they need no lock.
 */
#include "discovery/responder.h"

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <atomic>
#include <mutex>
#include <thread>

#include "discovery/arrival.h"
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

constexpr int kPacketsPerWake = 64;     // read before timers and the other socket get a turn
// Addresses come and go (privacy addresses are deprecated after a day, DHCP renews): the
// list is read again before answering or announcing, at most this often.
constexpr auto kAddressRefresh = std::chrono::seconds(1);

// One address family's socket, bound to the multicast DNS port and shared by all interfaces it
// joined.
struct Socket {
  explicit Socket(asio::io_context& io) : sock(io) {}
  udp::socket sock;
  bool v6 = false;
  struct Joined {
    std::string name;
    asio::ip::address_v4 addr4;  // IPv4: the interface's address
    uint32_t index = 0;          // the arrival index of this family
    // Outgoing packets name their interface by this position. It counts skipped interfaces too, so
    // it can differ from the position in `joined`.
    size_t link = 0;             // position in the engine's interface list
  };
  std::vector<Joined> joined;
  udp::endpoint from;  // the sender of the packet being answered
  // Reused for each packet; the span given to the engine points into it and is overwritten by the
  // next read.
  std::array<uint8_t, kMaxPacket> buf{};
  int errorsInRow = 0;
};

SourceAddress SourceOf(const udp::endpoint& from) {
  SourceAddress s;
  s.v6 = from.address().is_v6();
  if (s.v6) {
    s.bytes = from.address().to_v6().to_bytes();
  } else if (from.address().is_v4()) {
    auto b = from.address().to_v4().to_bytes();
    std::copy(b.begin(), b.end(), s.bytes.begin());
  }
  return s;
}

// Open must succeed before the engine or the sockets may be used. The mutex guards only shut_,
// which callers on other threads reach.
class Responder : public ServerHandle {
 public:
  // The work guard keeps io_.run() from returning while no handler is pending; Shutdown releases
  // it.
  explicit Responder(ServiceInfo info)
      : guard_(asio::make_work_guard(io_)), timer_(io_), random_(NewRandom()), info_(std::move(info)) {}

  // Covers an owner that never called Shutdown. After an explicit call this one just gets the
  // "already shut down" error, which is dropped.
  ~Responder() override { Shutdown(); }

  // Opens and joins both families; fails when neither could join on any interface.
  Error Open(const std::vector<NetInterface>& interfaces) {
    sockets_[0] = OpenFamily(false, interfaces);
    sockets_[1] = OpenFamily(true, interfaces);
    // One family is enough: a host without IPv6, for example, is served over IPv4 alone.
    if (!sockets_[0] && !sockets_[1]) {
      return Error::Of("could not join a multicast group on any interface");
    }
    // Made before the thread starts, so the handlers find it in place and no locking is needed for
    // this first use.
    engine_.emplace(info_, interfaces, *random_, Clock::TimePoint(std::chrono::steady_clock::now()));
    for (int i = 0; i < 2; ++i) {
      if (sockets_[i]) Receive(i);
    }
    // The first timer is set from the I/O thread, like all later ones.
    asio::post(io_, [this] { Arm(); });
    thread_ = std::thread([this] { io_.run(); });
    return {};
  }

  Error Shutdown() override {
    {
      std::lock_guard lock(mu_);
      // Only the first caller goes on, so the goodbye is sent once and the thread is joined once.
      if (shut_) return Error::Of("server already shut down");
      shut_ = true;
    }
    // No thread means Open failed or was never called. There is then no engine to close and
    // nothing to say goodbye to.
    if (!thread_.joinable()) return {};
    // Order matters: the goodbye needs open sockets, and closed_ must be set before the cancelled
    // waits run their handlers, so that none of them starts a new wait.
    asio::post(io_, [this] {
      Send(engine_->Close());
      closed_ = true;
      timer_.cancel();
      for (auto& s : sockets_) {
        if (s) {
          asio::error_code ignored;
          s->sock.close(ignored);
        }
      }
    });
    // With the guard gone, run() returns once the posted close and the cancelled handlers are
    // done. The join waits for that, so this must not be called from the I/O thread.
    guard_.reset();
    thread_.join();
    return {};
  }

 private:
  std::unique_ptr<Socket> OpenFamily(bool v6, const std::vector<NetInterface>& interfaces) {
    const char* group = v6 ? "IPv6 group ff02::fb" : "IPv4 group 224.0.0.251";
    auto s = std::make_unique<Socket>(io_);
    s->v6 = v6;
    asio::error_code ec;
    // A failure here costs one family only: it is logged and the null result lets Open carry on
    // with the other.
    auto fail = [&](const std::string& what) -> std::unique_ptr<Socket> {
      log::Printf("mdns: could not join the %s on any interface: %s", group, what.c_str());
      return nullptr;
    };
    s->sock.open(v6 ? udp::v6() : udp::v4(), ec);
    if (ec) return fail(ec.message());
    // Has to come before bind. It lets this socket share port 5353 with the system's own responder
    // where that one allows sharing too.
    s->sock.set_option(udp::socket::reuse_address(true), ec);
    if (ec) return fail(ec.message());
    // Keeps the IPv6 socket from also claiming IPv4 traffic on the port, which the IPv4 socket
    // needs for itself.
    if (v6) s->sock.set_option(asio::ip::v6_only(true), ec);
    s->sock.bind(udp::endpoint(v6 ? asio::ip::address(asio::ip::address_v6::any())
                                  : asio::ip::address(asio::ip::address_v4::any()),
                               kMdnsPort),
                 ec);
    if (ec) return fail("bind port 5353: " + ec.message());
    // Without the arrival interface no query can be answered with the right addresses.
    if (ec = ReportArrivalInterface(s->sock, v6); ec) return fail("arrival interface: " + ec.message());
    // Receive reads until the socket would block, so a read must never wait.
    s->sock.non_blocking(true, ec);
    if (ec) return fail(ec.message());
    asio::error_code ignored;
    // These options are tried without checking, so a system that refuses one still gets a
    // responder. Loopback lets programs on this same host hear the packets.
    s->sock.set_option(asio::ip::multicast::hops(kHops), ignored);
    s->sock.set_option(asio::ip::unicast::hops(kHops), ignored);
    s->sock.set_option(asio::ip::multicast::enable_loopback(true), ignored);
    // The reason reported if the loop finds nothing to try; each later failure replaces it, so the
    // log shows the last one.
    std::string lastError = "no interface that is up and able to multicast";
    for (size_t link = 0; link < interfaces.size(); ++link) {
      const NetInterface& iface = interfaces[link];
      Socket::Joined j{iface.name, {}, v6 ? iface.index : iface.ipv4Index, link};
      if (v6) {
        // Index 0 names no interface, so the join could not be tied to this one.
        if (iface.index == 0) continue;
        auto g = kGroup6;
        g.scope_id(iface.index);
        s->sock.set_option(asio::ip::multicast::join_group(g), ec);
      } else {
        if (iface.ipv4.empty()) {
          lastError = "no interface with an IPv4 address";
          continue;
        }
        // IPv4 picks the interface by one of its addresses. The first will do, as membership
        // belongs to the interface and not to the address.
        j.addr4 = asio::ip::address_v4(iface.ipv4.front().bytes);
        s->sock.set_option(asio::ip::multicast::join_group(kGroup4, j.addr4), ec);
      }
      if (ec) {
        lastError = iface.name + ": " + ec.message();
        // One interface that refuses the join does not stop the others.
        continue;
      }
      s->joined.push_back(std::move(j));
    }
    if (s->joined.empty()) return fail(lastError);
    return s;
  }

  // Waits for one readable event, drains the socket, then calls itself again. Returning without
  // that call ends reception on this socket for good.
  void Receive(int i) {
    Socket& s = *sockets_[i];
    s.sock.async_wait(udp::socket::wait_read, [this, i](asio::error_code ec) {
      Socket& s = *sockets_[i];
      // A wait that finished just before the close still runs its handler, without an error, so
      // closed_ is checked as well.
      if (closed_ || ec == asio::error::operation_aborted || !s.sock.is_open()) return;
      // When the limit is reached the socket is still readable, so the next wait completes at
      // once, after other ready handlers had their turn.
      for (int n = 0; n < kPacketsPerWake && !ec; ++n) {
        Arrival a;
        ec = ReceiveWithArrival(s.sock, s.v6, s.buf, a);
        if (ec == asio::error::would_block || ec == asio::error::try_again) {
          // An empty socket is the normal end of a drain and must not count as a receive error.
          ec = {};
          break;
        }
        if (ec) break;
        s.errorsInRow = 0;
        // A system that does not say where a packet arrived leaves no doubt with one interface.
        if (a.interfaceIndex == 0 && a.size > 0 && s.joined.size() == 1) a.interfaceIndex = s.joined[0].index;
        // Set before the engine runs, because Send takes the address for a reply to the sender
        // from here.
        s.from = a.from;
        RefreshAddresses();
        Incoming in{std::span<const uint8_t>(s.buf.data(), a.size), SourceOf(a.from), a.from.port(), a.interfaceIndex};
        Send(engine_->Receive(in, std::chrono::steady_clock::now()));
      }
      // Windows reports an earlier send's ICMP error on the next receive; keep going, but
      // not forever on a socket that only fails.
      if (ec && ++s.errorsInRow >= kMaxReceiveErrors) {
        log::Printf("mdns: receiving stopped: %s", ec.message().c_str());
        return;
      }
      // A packet may have changed what the engine has due, so the timer is set again before the
      // next wait.
      Arm();
      Receive(i);
    });
  }

  void Arm() {
    if (closed_) return;
    auto next = engine_->NextDue();
    // Nothing is scheduled. The next packet calls Arm again, so the timer need not run meanwhile.
    if (!next) return;
    // Setting a new expiry cancels the earlier wait, whose handler then sees an error and returns;
    // this keeps a single wait active however often Arm is called.
    timer_.expires_at(*next);
    timer_.async_wait([this](asio::error_code ec) {
      if (ec || closed_) return;
      RefreshAddresses();
      Send(engine_->Due(std::chrono::steady_clock::now()));
      Arm();
    });
  }

  void RefreshAddresses() {
    auto now = std::chrono::steady_clock::now();
    // Packets at 0, 0.4 and 0.9 seconds share one reading of the list; one at 1.0 seconds reads it
    // again.
    if (refreshed_ && now - *refreshed_ < kAddressRefresh) return;
    refreshed_ = now;
    engine_->UpdateAddresses(ListInterfaces());
  }

  void Send(const std::vector<Outgoing>& outs) {
    for (const auto& o : outs) {
      if (o.route == Route::Sender) {
        auto& s = sockets_[o.family == Family::V6 ? 1 : 0];
        asio::error_code ignored;
        if (s) s->sock.send_to(asio::buffer(o.packet), s->from, 0, ignored);
        continue;
      }
      for (int i = 0; i < 2; ++i) {
        // Index 1 is IPv6. A packet marked V6 skips index 0 and goes out on index 1; one without a
        // family goes out on both.
        if (!sockets_[i] || (o.family && (*o.family == Family::V6) != (i == 1))) continue;
        SendGroup(*sockets_[i], o);
      }
    }
  }

  // Sends one packet to the group, once for each joined interface it is meant for.
  void SendGroup(Socket& s, const Outgoing& o) {
    for (const auto& j : s.joined) {
      if (o.link != kEveryLink && o.link != j.link) continue;
      asio::error_code ec;
      udp::endpoint to;
      if (s.v6) {
        auto g = kGroup6;
        g.scope_id(j.index);
        to = udp::endpoint(g, kMdnsPort);
        // The socket serves all interfaces, so the outgoing one is chosen again before every send;
        // otherwise the packet would leave on the one used last.
        s.sock.set_option(asio::ip::multicast::outbound_interface(j.index), ec);
      } else {
        to = udp::endpoint(kGroup4, kMdnsPort);
        s.sock.set_option(asio::ip::multicast::outbound_interface(j.addr4), ec);
      }
      // Skipped when the interface could not be selected, so a packet with one link's addresses
      // does not go out on another. The loop then tries the next interface.
      if (!ec) s.sock.send_to(asio::buffer(o.packet), to, 0, ec);
      // Answers are not logged: a busy network would flood the log.
      if (ec && o.what != Sending::Answer) {
        log::Printf("mdns: sending the %s on %s (%s) failed: %s", SendingText(o.what), j.name.c_str(),
                    s.v6 ? "IPv6" : "IPv4", ec.message().c_str());
      }
    }
  }

  // Declared first so that it outlives the guard, timer and sockets below, which all refer to it.
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  asio::steady_timer timer_;
  std::unique_ptr<Random> random_;
  ServiceInfo info_;
  std::optional<Engine> engine_;
  std::unique_ptr<Socket> sockets_[2];
  std::thread thread_;
  bool closed_ = false;  // touched only on the I/O thread, as is refreshed_
  std::optional<std::chrono::steady_clock::time_point> refreshed_;
  std::mutex mu_;
  bool shut_ = false;
};

}  // namespace

Result<ServiceInfo> Prepare(const Registration& reg, const std::optional<std::string>& hostName,
                            const std::vector<NetInterface>& interfaces) {
  // Checked while still 64 bits wide, since the cast below would wrap: 65536 would turn into port
  // 0.
  if (reg.port <= 0 || reg.port > 65535) {
    return Error::Of(log::Format("invalid port %lld", static_cast<long long>(reg.port)));
  }
  if (!hostName || hostName->empty()) return Error::Of("could not determine host name");
  auto multicast = MulticastInterfaces(interfaces);
  // all_of is true for an empty list, so a host with no usable multicast interface fails here too.
  if (std::all_of(multicast.begin(), multicast.end(), [](const NetInterface& i) { return AdvertisedAddresses(i).Empty(); })) {
    return Error::Of("could not determine host IP addresses");
  }
  ServiceInfo info;
  info.instance = reg.instance;
  info.serviceType = reg.serviceType;
  info.domain = reg.domain;
  info.port = static_cast<uint16_t>(reg.port);
  info.txt = reg.txt;
  info.hostName = *hostName;
  return info;
}

Result<std::shared_ptr<ServerHandle>> Register(const Registration& reg) {
  // Read once and used for both the check and the joins, so both see the same interfaces.
  std::vector<NetInterface> interfaces = ListInterfaces();
  auto info = Prepare(reg, sys::HostName(), interfaces);
  if (info.Failed()) return info.Error();
  auto r = std::make_shared<Responder>(std::move(info.Value()));
  // On failure r is destroyed on return; its thread was never started, so its Shutdown has nothing
  // to wait for.
  if (Error e = r->Open(MulticastInterfaces(interfaces)); e.Failed()) return e;
  return std::shared_ptr<ServerHandle>(std::move(r));
}

}  // namespace orvane::discovery
