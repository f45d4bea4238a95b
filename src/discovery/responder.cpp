#include "discovery/responder.h"

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "discovery/arrival.h"
#include "discovery/engine.h"
#include "discovery/network_watch.h"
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
// Notices of a change come in bursts (a link, then each of its addresses): looked at once
// this long after the first.
constexpr auto kChangeSettle = std::chrono::milliseconds(100);

struct Socket {
  explicit Socket(asio::io_context& io) : sock(io) {}
  udp::socket sock;
  bool v6 = false;
  struct Joined {
    std::string name;
    asio::ip::address_v4 addr4;  // IPv4: the interface's address
    uint32_t index = 0;          // the arrival index of this family
    size_t link = 0;             // position in the engine's interface list
  };
  std::vector<Joined> joined;
  std::string joinProblem;  // why it is joined nowhere, as last logged
  udp::endpoint from;  // the sender of the packet being answered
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

class Responder;
// The responders registered now, for NetworkChanged and ResumedFromSleep.
struct Registry {
  std::mutex mu;
  std::set<Responder*> live;
};
Registry& TheRegistry() {
  static Registry* r = new Registry();  // never destroyed: a platform notice may come during exit
  return *r;
}

class Responder : public ServerHandle {
 public:
  // The work guard keeps io_.run() from returning while no handler is pending; Shutdown releases
  // it.
  explicit Responder(ServiceInfo info)
      : guard_(asio::make_work_guard(io_)), timer_(io_), random_(NewRandom()), info_(std::move(info)) {}

  // Covers an owner that never called Shutdown. After an explicit call this one just gets the
  // "already shut down" error, which is dropped.
  ~Responder() override { Shutdown(); }

  // Opens both families and joins the groups on the interfaces that are up and able to
  // multicast; fails only when neither family has a socket. Interfaces and addresses that
  // come later are joined and announced as they come.
  Error Open(const std::vector<NetInterface>& interfaces) {
    sockets_[0] = OpenFamily(false);
    sockets_[1] = OpenFamily(true);
    if (!sockets_[0] && !sockets_[1]) {
      return Error::Of("could not join a multicast group on any interface");
    }
    for (auto& s : sockets_) {
      if (s) Join(*s, interfaces);
    }
    ReportAddresses(interfaces);
    engine_.emplace(info_, interfaces, *random_, Clock::TimePoint(std::chrono::steady_clock::now()));
    refreshed_ = std::chrono::steady_clock::now();
    for (int i = 0; i < 2; ++i) {
      if (sockets_[i]) Receive(i);
    }
    watch_ = WatchNetwork(io_, [this] { Changed(false); });
    asio::post(io_, [this] { Arm(); });
    thread_ = std::thread([this] { io_.run(); });
    std::lock_guard lock(TheRegistry().mu);
    TheRegistry().live.insert(this);
    return {};
  }

  Error Shutdown() override {
    {
      std::lock_guard lock(mu_);
      if (shut_) return Error::Of("server already shut down");
      shut_ = true;
    }
    {
      std::lock_guard lock(TheRegistry().mu);
      TheRegistry().live.erase(this);
    }
    if (!thread_.joinable()) return {};
    asio::post(io_, [this] {
      Send(engine_->Close());
      closed_ = true;
      timer_.cancel();
      settle_.cancel();
      watch_.reset();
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

  // From any thread, under the registry's lock: the interfaces may have changed, or the
  // host woke from sleep.
  void Notice(bool resumed) {
    asio::post(io_, [this, resumed] { Changed(resumed); });
  }

 private:
  std::unique_ptr<Socket> OpenFamily(bool v6) {
    const char* family = v6 ? "IPv6" : "IPv4";
    auto s = std::make_unique<Socket>(io_);
    s->v6 = v6;
    asio::error_code ec;
    auto fail = [&](const std::string& what) -> std::unique_ptr<Socket> {
      log::Printf("mdns: no %s socket: %s", family, what.c_str());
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
    // Without the arrival interface no query can be answered with the right addresses.
    if (ec = ReportArrivalInterface(s->sock, v6); ec) return fail("arrival interface: " + ec.message());
    s->sock.non_blocking(true, ec);
    if (ec) return fail(ec.message());
    asio::error_code ignored;
    s->sock.set_option(asio::ip::multicast::hops(kHops), ignored);
    s->sock.set_option(asio::ip::unicast::hops(kHops), ignored);
    s->sock.set_option(asio::ip::multicast::enable_loopback(true), ignored);
    return s;
  }

  // Joins the group on each of `interfaces` not joined yet, leaves it on those gone, and
  // numbers the memberships by their place in `interfaces`. A family that ends up joined
  // nowhere says so once, until it is joined somewhere again.
  void Join(Socket& s, const std::vector<NetInterface>& interfaces) {
    std::vector<Socket::Joined> now;
    std::string lastError = "no interface that is up and able to multicast";
    for (size_t link = 0; link < interfaces.size(); ++link) {
      const NetInterface& iface = interfaces[link];
      Socket::Joined j{iface.name, {}, s.v6 ? iface.index : iface.ipv4Index, link};
      if (s.v6) {
        if (iface.index == 0) continue;
      } else {
        if (iface.ipv4.empty()) {
          lastError = "no interface with an IPv4 address";
          continue;
        }
        j.addr4 = asio::ip::address_v4(iface.ipv4.front().bytes);
      }
      auto same = [&](const Socket::Joined& o) { return o.name == j.name && o.index == j.index && o.addr4 == j.addr4; };
      if (std::none_of(s.joined.begin(), s.joined.end(), same)) {
        asio::error_code ec;
        if (s.v6) {
          auto g = kGroup6;
          g.scope_id(iface.index);
          s.sock.set_option(asio::ip::multicast::join_group(g), ec);
        } else {
          s.sock.set_option(asio::ip::multicast::join_group(kGroup4, j.addr4), ec);
        }
        // Already a member there (the interface's address changed under the membership).
        if (ec == asio::error::address_in_use) ec = {};
        if (ec) {
          lastError = iface.name + ": " + ec.message();
          continue;
        }
      }
      now.push_back(std::move(j));
    }
    for (const auto& old : s.joined) {
      // Memberships belong to the interface: one still joined there (under its new address)
      // is kept.
      auto sameLink = [&](const Socket::Joined& o) { return o.name == old.name && o.index == old.index; };
      if (std::any_of(now.begin(), now.end(), sameLink)) continue;
      asio::error_code ignored;  // an interface that is gone took its membership with it
      if (s.v6) {
        auto g = kGroup6;
        g.scope_id(old.index);
        s.sock.set_option(asio::ip::multicast::leave_group(g), ignored);
      } else {
        s.sock.set_option(asio::ip::multicast::leave_group(kGroup4, old.addr4), ignored);
      }
    }
    s.joined = std::move(now);
    const char* group = s.v6 ? "IPv6 group ff02::fb" : "IPv4 group 224.0.0.251";
    if (s.joined.empty()) {
      if (s.joinProblem != lastError) log::Printf("mdns: could not join the %s on any interface: %s", group, lastError.c_str());
      s.joinProblem = lastError;
    } else if (!s.joinProblem.empty()) {
      s.joinProblem.clear();
      log::Printf("mdns: joined the %s again", group);
    }
  }

  // Says once when no interface has an address to advertise, and once when one has again.
  void ReportAddresses(const std::vector<NetInterface>& interfaces) {
    const bool none = std::all_of(interfaces.begin(), interfaces.end(),
                                  [](const NetInterface& i) { return AdvertisedAddresses(i).Empty(); });
    if (none && !noAddress_) log::Line("mdns: no usable address on any interface yet; announcing as soon as one appears");
    if (!none && noAddress_) log::Line("mdns: an address to advertise appeared; announcing");
    noAddress_ = none;
  }

  // A notice of a change: looked at once the burst has settled. A resume from sleep probes
  // and announces afresh even when nothing seems changed.
  void Changed(bool resumed) {
    if (closed_) return;
    resumeWaiting_ = resumeWaiting_ || resumed;
    if (settling_) return;
    settling_ = true;
    settle_.expires_after(kChangeSettle);
    settle_.async_wait([this](asio::error_code ec) {
      settling_ = false;
      if (ec || closed_) return;
      Resync(std::exchange(resumeWaiting_, false));
      Arm();
    });
  }

  // Reads the interfaces again, joins and leaves, and lets the engine announce what changed.
  void Resync(bool resumed) {
    refreshed_ = std::chrono::steady_clock::now();
    std::vector<NetInterface> all = ListInterfaces();
    if (all.empty()) return;  // the system could not say: what was known stays
    std::vector<NetInterface> interfaces = MulticastInterfaces(all);
    for (auto& s : sockets_) {
      if (s) Join(*s, interfaces);
    }
    ReportAddresses(interfaces);
    Send(engine_->Reconfigure(interfaces, std::chrono::steady_clock::now(), resumed));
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
    if (refreshed_ && now - *refreshed_ < kAddressRefresh) return;
    Resync(false);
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

  void SendGroup(Socket& s, const Outgoing& o) {
    for (const auto& j : s.joined) {
      if (o.link != kEveryLink && o.link != j.link) continue;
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
      // Answers are not logged: a busy network would flood the log. Other failures are
      // logged once each until a send there succeeds again.
      const std::string where = j.name + (s.v6 ? " (IPv6)" : " (IPv4)");
      if (!ec) {
        sendFailing_.erase(where);
      } else if (o.what != Sending::Answer && sendFailing_.size() < kMaxLogged && sendFailing_.insert(where).second) {
        log::Printf("mdns: sending the %s on %s failed: %s; not logged again until a send there succeeds",
                    SendingText(o.what), where.c_str(), ec.message().c_str());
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
  bool closed_ = false;  // touched only on the I/O thread, as is refreshed_
  std::optional<std::chrono::steady_clock::time_point> refreshed_;
  asio::steady_timer settle_{io_};  // a change notice waiting for its burst to end
  bool settling_ = false, resumeWaiting_ = false;
  std::unique_ptr<NetworkWatch> watch_;
  bool noAddress_ = false;
  std::set<std::string> sendFailing_;  // interface and family whose sends fail
  static constexpr size_t kMaxLogged = 64;
  std::mutex mu_;
  bool shut_ = false;
};

}  // namespace

Result<ServiceInfo> Prepare(const Registration& reg, const std::optional<std::string>& hostName) {
  if (reg.port <= 0 || reg.port > 65535) {
    return Error::Of(log::Format("invalid port %lld", static_cast<long long>(reg.port)));
  }
  if (!hostName || hostName->empty()) return Error::Of("could not determine host name");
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
  auto info = Prepare(reg, sys::HostName());
  if (info.Failed()) return info.Error();
  auto r = std::make_shared<Responder>(std::move(info.Value()));
  if (Error e = r->Open(MulticastInterfaces(ListInterfaces())); e.Failed()) return e;
  return std::shared_ptr<ServerHandle>(std::move(r));
}

void NetworkChanged() {
  std::lock_guard lock(TheRegistry().mu);
  for (Responder* r : TheRegistry().live) r->Notice(false);
}

void ResumedFromSleep() {
  std::lock_guard lock(TheRegistry().mu);
  for (Responder* r : TheRegistry().live) r->Notice(true);
}

}  // namespace orvane::discovery
