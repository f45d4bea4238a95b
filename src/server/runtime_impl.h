#pragma once
// The runtime's insides, shared by its source files.
#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "server/approval_gate.h"
#include "server/runtime.h"
#include "server/connection_registry.h"
#include "server/input_queue.h"
#include "server/log_budget.h"
#include "server/worker_pool.h"
#include "server/worker_shares.h"

namespace orvane::server {

class Connection;

// What a connection uses of the runtime, and nothing more; all of it outlives the connection.
struct ConnectionEnv {
  const RuntimeOptions& options;
  const std::shared_ptr<input::Controller>& input;
  ApprovalGate& approval;
  ConnectionRegistry& registry;  // on the I/O thread only
  LogBudget& logBudget;
  std::atomic<int64_t>& active;  // the live connections
};

struct Runtime::Impl {
  Impl(int64_t port, std::shared_ptr<input::Controller> input, Options options);
  ~Impl();

  asio::awaitable<void> AcceptLoop(Context ctx, std::shared_ptr<asio::ip::tcp::acceptor> ln);
  // A connection from `remote` admitted by the registry, or null when a limit turns it away.
  std::shared_ptr<Connection> NewConnection(Context ctx, asio::ip::tcp::socket socket,
                                            const asio::ip::tcp::endpoint& remote);
  asio::awaitable<void> HandleConnection(std::shared_ptr<Connection> c);
  // A connection's queue: its jobs run within its source's share of the pool.
  std::shared_ptr<QueueHost> QueueHostFor(const std::string& source);
  ConnectionEnv ForConnection() {
    return {options, input, approval, connections, logBudget, activeConns};
  }
  void EnsureIoThread();

  const int64_t port;
  const std::shared_ptr<input::Controller> input;
  const Options options;
  std::atomic<int64_t> activeConns{0};
  LogBudget logBudget{RealClock()};

  mutable std::mutex mu;  // guards listener and cancel
  std::shared_ptr<asio::ip::tcp::acceptor> listener;
  CancelFunc cancel;
  int64_t listeningPort = 0;

  // The I/O thread's; outlives the connections' frames, which the context takes with it.
  ConnectionRegistry connections{{options.maxConnectionsPerAddress, options.maxConnections}};
  // Outlives the connections' frames too; opened once `io` exists, shut before it stops.
  ApprovalGate approval{options.approval, connections, io};

  // Declared before the threads that use it and destroyed after them (see ~Impl).
  asio::io_context io{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::thread ioThread;
  // A second after a connection ends (the first end since the last time), the memory the
  // heap keeps free goes back to the system: a burst's memory is not held for good.
  asio::steady_timer trimTimer{io};
  bool trimArmed = false;
  void GiveMemoryBackSoon();
  std::unique_ptr<WorkerPool> pool = std::make_unique<WorkerPool>();
  const std::shared_ptr<WorkerShares> shares =
      WorkerShares::New([pool = pool.get()](std::function<void()> job) { pool->Post(std::move(job)); });
};

// The computer's name for the welcome line, asked afresh each time.
std::string DeviceName();
// host:port, IPv4-mapped addresses written as IPv4.
std::string AddressText(const asio::ip::tcp::endpoint& ep);
// The address itself, an IPv4-mapped one as IPv4.
asio::ip::address Unmapped(const asio::ip::address& address);
// The host part alone, IPv4-mapped addresses written as IPv4.
std::string HostText(const asio::ip::address& address);
// Who sent a connection, for its limits: an IPv4 address, or an IPv6 address's /64 (one
// host's share of a network, however many addresses it takes from it; a link-local address
// whole).
std::string SourceText(const asio::ip::address& address);

}  // namespace orvane::server
