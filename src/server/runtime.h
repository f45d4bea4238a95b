#pragma once
// The control server: listens on a TCP port, greets each phone, reads its lines under a
// read deadline, and hands the commands they carry to dispatch with the connection's own input
// queue. All socket work runs on one I/O thread; the desktop calls run on worker threads.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "input/controller.h"
#include "laser/command.h"
#include "server/approval.h"
#include "support/context.h"
#include "support/result.h"

namespace orvane::server {

struct RuntimeOptions {
  // Where laser and gyro commands go. Required: a runtime without one does not start.
  laser::CommandSink laser;
  // No line for this long ends a connection.
  std::chrono::nanoseconds readDeadline = std::chrono::seconds(30);
  // A connection without a valid hello this long after its acceptance ends, whatever it sends.
  std::chrono::nanoseconds helloDeadline = std::chrono::seconds(30);
  // A reply not written within this long ends the connection.
  std::chrono::nanoseconds writeDeadline = std::chrono::seconds(30);
  // A connection whose input queue has been full at every action for this long (it sends
  // faster than the desktop takes it) ends, and what it queued is dropped.
  std::chrono::nanoseconds queueFullLimit = std::chrono::seconds(5);
  // At the end of a phone's stream, what its queue holds is applied for at most this long.
  std::chrono::nanoseconds endDrainLimit = std::chrono::seconds(5);
  // Connections beyond these are accepted and closed at once. An address is counted as its
  // source: an IPv4 address, an IPv6 /64. When the server is full, the source holding the
  // most connections gives one up for a new one (its oldest without a hello, else its oldest).
  int64_t maxConnectionsPerAddress = 16;
  int64_t maxConnections = 256;
  // The host operating system named in the replies; empty means this platform's.
  std::string hostOS;
  // Per-command input log lines (the program's start reads ORVANE_LOG_INPUT_EVENTS for it).
  bool verboseInputLogs = false;
  // Whom to ask before a new phone takes control (must outlive the runtime); null lets
  // every phone in.
  ApprovalPolicy* approval = nullptr;
};

class Runtime {
 public:
  using Options = RuntimeOptions;

  Runtime(int64_t port, std::shared_ptr<input::Controller> input, Options options = {});
  // Stops the server; connections still open are dropped.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Listens on every interface. Errors: "already running", "no laser sink" (the options
  // lack one), or the listener's error with its system code (see IsAddressInUse).
  orvane::Error Start(const orvane::Context& ctx);
  // Cancels the server context and closes the listener; open connections stay until their
  // next accepted line, their read deadline or their close.
  orvane::Error Stop();
  bool Running() const;
  int64_t ActiveConnections() const;
  // The port actually listened on (useful with port 0), or 0 while stopped.
  int64_t ListeningPort() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The start failed because the port is taken.
bool IsAddressInUse(const orvane::Error& err);

}  // namespace orvane::server
