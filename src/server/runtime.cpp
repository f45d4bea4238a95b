#include "server/runtime.h"

#include "server/await.h"
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <future>

#include "server/pool_flush_timer.h"
#include "server/dispatch.h"
#include "server/platform.h"
#include "server/runtime_impl.h"
#include "support/log.h"

namespace orvane::server {

using asio::ip::tcp;

namespace {

// Accept errors that come back at once until something is freed: pausing briefly keeps
// the accept loop from spinning a core meanwhile.
bool IsResourceExhaustion(const std::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory || ec == std::errc::too_many_files_open ||
         ec == std::errc::too_many_files_open_in_system || ec == std::errc::no_buffer_space ||
         ec == std::errc::not_enough_memory;
}
constexpr auto kAcceptBackoff = std::chrono::milliseconds(50);

Runtime::Options WithDefaults(Runtime::Options o) {
  if (o.hostOS.empty()) o.hostOS = std::string(platform::kHostOS);
  return o;
}

// Opens the listener on every interface: both IP versions where the system allows one
// socket for both, IPv4 alone where it has no IPv6.
Result<std::shared_ptr<tcp::acceptor>> Listen(asio::io_context& io, int64_t port) {
  auto fail = [port](const char* op, std::error_code ec) {
    return Error::Of("listen tcp :" + std::to_string(port) + ": " + op + ": " + ec.message(), ec);
  };
  if (port < 0 || port > 65535) {
    return fail("bind", std::make_error_code(std::errc::invalid_argument));
  }
  auto ln = std::make_shared<tcp::acceptor>(io);
  std::error_code ec;
  tcp::endpoint ep(tcp::v6(), static_cast<unsigned short>(port));
  ln->open(ep.protocol(), ec);
  if (!ec) ln->set_option(asio::ip::v6_only(false), ec);
  if (ec) {
    std::error_code ignored;
    ln->close(ignored);
    ep = tcp::endpoint(tcp::v4(), static_cast<unsigned short>(port));
    ln->open(ep.protocol(), ec);
    if (ec) return fail("socket", ec);
  }
  platform::KeepFromChildren(static_cast<std::uintptr_t>(ln->native_handle()));
  if (platform::kReuseAddress) ln->set_option(tcp::acceptor::reuse_address(true), ec);
  ln->bind(ep, ec);
  if (ec) return fail("bind", ec);
  ln->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("listen", ec);
  return ln;
}

}  // namespace

Runtime::Impl::Impl(int64_t port, std::shared_ptr<input::Controller> input, Options options)
    : port(port), input(std::move(input)), options(WithDefaults(std::move(options))) {
  approval.Open();
}

Runtime::Impl::~Impl() {
  // No decision of the policy posts to the context from here on.
  approval.Shut();
  // The I/O thread ends first, so no handler posts new work; then the workers finish what
  // is queued (their posts to the stopped context are simply kept); last the context goes,
  // taking the remaining connections' frames and sockets with it.
  if (ioThread.joinable()) {
    work.reset();
    io.stop();
    ioThread.join();
  }
  pool.reset();
}

void Runtime::Impl::GiveMemoryBackSoon() {
  if (trimArmed) return;
  trimArmed = true;
  trimTimer.expires_after(std::chrono::seconds(1));
  trimTimer.async_wait([this](std::error_code ec) {
    trimArmed = false;
    if (!ec) pool->Post(platform::GiveMemoryBack);
  });
}

void Runtime::Impl::EnsureIoThread() {
  if (ioThread.joinable()) return;
  work.emplace(io.get_executor());
  ioThread = std::thread([this] { io.run(); });
}

namespace {

// A connection's queue on the pool: its jobs within its source's share.
class SharedPoolHost final : public QueueHost {
 public:
  SharedPoolHost(std::shared_ptr<WorkerShares> shares, std::shared_ptr<WorkerPool::TimerHost> timers,
                 std::string source)
      : shares_(std::move(shares)), timers_(std::move(timers)), source_(std::move(source)) {}
  void Post(std::function<void()> job) override { shares_->Run(source_, std::move(job)); }
  std::unique_ptr<FlushTimer> NewTimer() override { return NewPoolFlushTimer(timers_); }
  std::chrono::steady_clock::time_point Now() const override { return std::chrono::steady_clock::now(); }

 private:
  const std::shared_ptr<WorkerShares> shares_;
  const std::shared_ptr<WorkerPool::TimerHost> timers_;
  const std::string source_;
};

}  // namespace

std::shared_ptr<QueueHost> Runtime::Impl::QueueHostFor(const std::string& source) {
  return std::make_shared<SharedPoolHost>(shares, pool->Timers(), source);
}

Runtime::Runtime(int64_t port, std::shared_ptr<input::Controller> input, Options options)
    : impl_(std::make_unique<Impl>(port, std::move(input), std::move(options))) {}

Runtime::~Runtime() { Stop(); }

Error Runtime::Start(const Context& ctx) {
  std::lock_guard lock(impl_->mu);
  if (impl_->listener) return Error::Of("already running");
  if (!impl_->options.laser) return Error::Of("no laser sink");
  impl_->EnsureIoThread();
  auto ln = Listen(impl_->io, impl_->port);
  if (ln.Failed()) return ln.Error();
  auto [serverCtx, cancel] = Context::WithCancel(ctx);
  impl_->listener = *ln;
  impl_->cancel = cancel;
  asio::co_spawn(impl_->io, impl_->AcceptLoop(serverCtx, *ln), asio::detached);
  std::error_code ec;
  auto local = (*ln)->local_endpoint(ec);
  impl_->listeningPort = local.port();
  log::Printf("server listening on %s", AddressText(local).c_str());
  return {};
}

Error Runtime::Stop() {
  std::lock_guard lock(impl_->mu);
  if (impl_->cancel) {
    impl_->cancel();
    impl_->cancel = nullptr;
  }
  if (!impl_->listener) return {};
  auto ln = std::move(impl_->listener);
  impl_->listener = nullptr;
  // The acceptor belongs to the I/O thread; close it there.
  std::promise<std::error_code> closed;
  asio::post(impl_->io, [&closed, ln] {
    std::error_code ec;
    ln->close(ec);
    closed.set_value(ec);
  });
  std::error_code ec = closed.get_future().get();
  if (ec) return Error::Of("close: " + ec.message(), ec);
  return {};
}

bool Runtime::Running() const {
  std::lock_guard lock(impl_->mu);
  return impl_->listener != nullptr;
}

int64_t Runtime::ActiveConnections() const { return impl_->activeConns.load(); }

int64_t Runtime::ListeningPort() const {
  std::lock_guard lock(impl_->mu);
  return impl_->listener ? impl_->listeningPort : 0;
}

asio::awaitable<void> Runtime::Impl::AcceptLoop(Context ctx, std::shared_ptr<tcp::acceptor> ln) {
  asio::steady_timer backoff(io);
  // At most one "accept error" line a second, with the count of those not written.
  std::chrono::steady_clock::time_point nextErrorLog{};
  int64_t unlogged = 0;
  for (;;) {
    auto [ec, conn] = co_await ln->async_accept(awaitTuple);
    if (ec) {
      if (ctx.Cancelled()) co_return;
      if (auto now = std::chrono::steady_clock::now(); now < nextErrorLog) {
        ++unlogged;
      } else {
        nextErrorLog = now + std::chrono::seconds(1);
        if (unlogged) {
          log::Printf("accept error: %s (%lld more not logged)", ec.message().c_str(), static_cast<long long>(unlogged));
        } else {
          log::Printf("accept error: %s", ec.message().c_str());
        }
        unlogged = 0;
      }
      if (IsResourceExhaustion(ec)) {
        backoff.expires_after(kAcceptBackoff);
        co_await backoff.async_wait(awaitTuple);
      }
      continue;
    }
    platform::KeepFromChildren(static_cast<std::uintptr_t>(conn.native_handle()));
    // Beyond the limits a connection is taken off the backlog and closed at once, so the
    // backlog never fills and a phone can still get through.
    std::error_code ignored;
    auto peer = conn.remote_endpoint(ignored);
    if (ignored) continue;  // already gone; the socket closes with it
    auto connection = NewConnection(ctx, std::move(conn), peer);
    if (!connection) continue;
    asio::co_spawn(io, HandleConnection(std::move(connection)), asio::detached);
  }
}

bool IsAddressInUse(const Error& err) {
  auto code = err.Code();
  return code && (code == asio::error::address_in_use || code == std::errc::address_in_use);
}

}  // namespace orvane::server
