// One connection's handler: greeting, the line loop under the read deadline, the hello
// gate, dispatch, and the clean-up.
#include "server/await.h"
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "protocol/messages.h"
#include "server/dispatch.h"
#include "server/line_reader.h"
#include "server/runtime_impl.h"
#include "support/log.h"

namespace orvane::server {

using asio::ip::tcp;
using std::chrono::steady_clock;

namespace {

// The socket with what dispatch and the deadline watchdog share. Held by the handler and
// the watchdog; the watchdog ends when `ended` is set and its timer cancelled.
class Connection final : public DispatchConn {
 public:
  Connection(tcp::socket socket, const Runtime::Options& options)
      : socket(std::move(socket)), timer(this->socket.get_executor()), options_(options) {
    std::error_code ec;
    peer_ = addressText(this->socket.remote_endpoint(ec));
  }

  const std::string& Peer() const override { return peer_; }
  asio::awaitable<void> Write(const std::string& line) override { co_await write(line); }
  const std::string& HostOS() const override { return options_.hostOS; }
  const LaserSeam& Laser() const override { return options_.laser; }
  bool Verbose() const override { return *options_.verboseInputLogs; }
  const std::shared_ptr<HeldButtons>& Held() const override { return held_; }

  asio::awaitable<std::error_code> write(std::string_view line) {
    auto [ec, n] = co_await asio::async_write(socket, asio::buffer(line),
                                              awaitTuple);
    co_return ec;
  }

  void renewDeadline() { deadline = steady_clock::now() + options_.readDeadline; }

  // Before each read from the socket: once the watchdog has found the deadline passed while
  // no read was waiting, the read fails at once, unless a line has renewed the deadline
  // meanwhile; then the watchdog is woken to keep time again.
  std::error_code beforeRead() {
    if (!watchdogParked) return {};
    if (steady_clock::now() >= deadline) {
      timedOut = true;
      return make_error_code(ReadError::Timeout);
    }
    watchdogParked = false;
    timer.cancel();
    return {};
  }

  tcp::socket socket;
  asio::steady_timer timer;
  steady_clock::time_point deadline;
  bool reading = false;         // a read from the socket is waiting
  bool watchdogParked = false;  // the deadline passed with no read waiting
  bool timedOut = false;
  bool ended = false;

 private:
  const Runtime::Options& options_;
  std::string peer_;
  std::shared_ptr<HeldButtons> held_ = std::make_shared<HeldButtons>();
};

// Cuts a waiting read off once the deadline has passed. Renewing the deadline only moves a
// time stamp; the timer wakes at most once per deadline period to look at it. A deadline
// that passes while the handler is busy with a line (no read waiting) is left to the
// handler's next read (Connection::beforeRead).
asio::awaitable<void> watchdog(std::shared_ptr<Connection> c) {
  while (!c->ended) {
    if (steady_clock::now() < c->deadline) {
      c->timer.expires_at(c->deadline);
    } else if (c->reading) {
      c->timedOut = true;
      std::error_code ec;
      c->socket.cancel(ec);
      if (ec) c->socket.shutdown(tcp::socket::shutdown_receive, ec);
      co_return;
    } else {
      c->watchdogParked = true;
      c->timer.expires_at(steady_clock::time_point::max());
    }
    co_await c->timer.async_wait(awaitTuple);
  }
}

}  // namespace

asio::awaitable<void> Runtime::Impl::handleConn(Context ctx, tcp::socket socket) {
  auto c = std::make_shared<Connection>(std::move(socket), options);
  auto [dispatcherCtx, stopDispatcher] = Context::WithCancel(ctx);
  auto inputQueue = inputDispatcher::newInputDispatcher(dispatcherCtx, input, queueEnv());
  // A button this connection pressed and left down is released when it ends.
  inputQueue->setFinalAction(releaseHeldButtons(c->Held()));

  // Should the frame be destroyed without finishing (the runtime going away), the queue
  // still stops and the count still falls.
  struct Unwind {
    CancelFunc stop;
    std::atomic<int64_t>* count;
    bool armed = true;
    ~Unwind() {
      if (!armed) return;
      stop();
      count->fetch_sub(1);
    }
  } unwind{stopDispatcher, &activeConns};

  bool logged = false;
  bool codeVerified = false;
  std::string clientAppCode(protocol::AppCode());

  // The ways out of the line loop below.
  enum class End { Quiet, ReadFault };
  End end = End::Quiet;
  std::error_code readFault;

  do {
    std::string greeting = protocol::Welcome(hostname(), options.hostOS) +
                           protocol::Connected(options.hostOS);
    for (const auto& entry : protocol::CompatibleAppCodes) {
      if (entry == protocol::AppCode()) continue;
      greeting += protocol::WelcomeFor(entry, hostname(), options.hostOS);
      greeting += protocol::ConnectedFor(entry, options.hostOS);
    }
    if (co_await c->write(greeting)) break;

    c->renewDeadline();
    asio::co_spawn(c->socket.get_executor(), watchdog(c), asio::detached);

    LineReader reader;
    const LineReader::BeforeRead beforeRead = [&c] { return c->beforeRead(); };
    // The queue held across a run of motion lines already read (one lock round for the run);
    // let go before anything else: a read, another message, the end.
    std::optional<inputDispatcher::MotionRun> motionRun;
    for (;;) {
      std::string_view line;
      std::error_code ec;
      if (!reader.TryNext(line)) {
        motionRun.reset();
        c->reading = true;
        ec = co_await reader.Next(c->socket, line, beforeRead);
        c->reading = false;
      }
      if (ec) {
        end = End::ReadFault;
        readFault = c->timedOut ? make_error_code(ReadError::Timeout) : ec;
        break;
      }
      // The deadline counts only for a read, and the next read comes once the lines already
      // buffered have run out; so it is renewed at the last of them, not at every line (a
      // clock read per read from the socket rather than per line).
      if (!reader.HasLine()) c->renewDeadline();

      // Past the hello, the commonest line (plain motion) goes without a Message: what it
      // decodes to is what Parse would give, and it is dispatched as route would.
      if (codeVerified) {
        if (auto motion = protocol::ParseMotion(line)) {
          // Verbose logging writes to the log under the logger's own lock: not with the
          // queue held.
          if (c->Verbose()) {
            motionRun.reset();
            dispatchMotion(*c, *inputQueue, *motion);
          } else {
            if (!motionRun) motionRun.emplace(*inputQueue);
            dispatchMotion(*c, *motionRun, *motion);
          }
          if (ctx.Cancelled()) break;
          continue;
        }
      }
      motionRun.reset();

      auto parsed = protocol::Parse(line);
      if (!parsed) {
        const std::string why = parsed.error().text();
        if (*options.verboseInputLogs) {
          log::Printf("protocol error from %s: %s line=%.*s", c->Peer().c_str(), why.c_str(),
                      static_cast<int>(line.size()), line.data());
        } else {
          log::Printf("protocol error from %s: %s", c->Peer().c_str(), why.c_str());
        }
        const std::string reply = protocol::Error(why);
        co_await c->write(reply);
        continue;
      }
      const protocol::Message& m = *parsed;
      const std::string_view type = m.Type;
      if (type == "probe") break;
      if (!codeVerified) {
        if (type != "hello" || !protocol::IsCompatibleAppCode(m.AppCode)) break;
        clientAppCode = m.AppCode;
      }
      if (!logged) {
        log::Printf("client connected: %s", c->Peer().c_str());
        logged = true;
      }
      // Most messages need no waiting; only a pong or a queued action suspends.
      if (Routed r = route(*c, *inputQueue, m); r.pong || r.action) {
        co_await finishDispatch(*c, *inputQueue, clientAppCode, std::move(r));
      }
      if (ctx.Cancelled()) break;
      codeVerified = true;
    }
  } while (false);

  if (end == End::ReadFault) {
    if (readFault != asio::error::eof) {
      log::Printf("client read error: %s", readFault.message().c_str());
    }
    if (logged) log::Printf("client disconnected: %s", c->Peer().c_str());
  }

  // Clean-up: stop the queue and wait for its final flush, close, count down.
  c->ended = true;
  c->timer.cancel();
  unwind.armed = false;
  stopDispatcher();
  co_await waitStopped(*inputQueue);
  std::error_code ignored;
  c->socket.close(ignored);
  activeConns.fetch_sub(1);
}

}  // namespace orvane::server
