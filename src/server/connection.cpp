// One connection's handler: the greeting, then a line loop and a deadline watchdog that end
// together, then the clean-up. The loop reads a line, decodes it into a command (plain
// motion by the fast path), applies the hello gate and routes the command.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "protocol/messages.h"
#include "protocol/motion.h"
#include "server/await.h"
#include "server/dispatch.h"
#include "server/line_reader.h"
#include "server/platform.h"
#include "server/session.h"
#include "server/runtime_impl.h"
#include "support/log.h"

namespace orvane::server {

using asio::ip::tcp;
using std::chrono::steady_clock;

namespace {

// The approval gate as one connection's session asks it.
class GateAdmissions final : public Admissions {
 public:
  GateAdmissions(ApprovalGate& gate, ApprovalGate::Id id, const std::string& host, const std::string& source,
                 const ApprovalGate::Closer& closer)
      : gate_(gate), id_(id), host_(host), source_(source), closer_(closer) {}
  Admission Enter(bool loopback) override { return gate_.Enter(id_, host_, loopback, closer_, source_); }
  bool MayGoOn(bool loopback) const override { return gate_.MayGoOn(host_, loopback); }

 private:
  ApprovalGate& gate_;
  const ApprovalGate::Id id_;
  const std::string& host_;
  const std::string& source_;
  const ApprovalGate::Closer& closer_;
};

}  // namespace

// The socket and what the line loop and the watchdog share, held by both and by the
// handler; lives until the last of them has ended.
class Connection {
 public:
  // `id` is the registry's, and the approval gate's too; `remote` is the peer's address as
  // the acceptance found it.
  Connection(tcp::socket socket, ConnectionEnv runtime, InputQueue::Env queueEnv, const Context& ctx,
             ConnectionRegistry::Id id,
             const tcp::endpoint& remote, std::string source)
      : socket(std::move(socket)), timer(this->socket.get_executor()), parkTimer(this->socket.get_executor()),
        ctx(ctx), runtime_(runtime), options_(runtime.options), peer_(AddressText(remote)), id_(id),
        helloBy_(steady_clock::now() + runtime.options.helloDeadline), host_(HostText(remote.address())),
        source_(std::move(source)),
        session_({options_.readDeadline, options_.helloDeadline, options_.writeDeadline}, peer_, options_.hostOS,
                 options_.verboseInputLogs, Unmapped(remote.address()).is_loopback(), admissions_,
                 helloBy_ - options_.helloDeadline) {
    runtime_.active.fetch_add(1);
    // Replies are small and wanted at once.
    std::error_code ec;
    this->socket.set_option(tcp::no_delay(true), ec);
    auto [queueCtx, stopQueue] = Context::WithCancel(ctx);
    stopQueue_ = stopQueue;
    queue_ = InputQueue::New(queueCtx, runtime.input, std::move(queueEnv));
    // A button this connection pressed and left down is released when it ends.
    queue_->SetFinalAction(ReleaseHeldButtons(held_));
    queue_->SetTickFeed([park = park_] { Feed(*park); });
  }
  // Also when the handler's frame goes without finishing (the runtime going away): the
  // queue still stops and the count still falls.
  ~Connection() {
    {
      // Closed rather than given back: the event loop may be going away with this frame.
      std::lock_guard lock(park_->mu);
      park_->parked = nullptr;
      park_->socket.Close();
    }
    stopQueue_();
    runtime_.approval.Leave(id_);
    runtime_.registry.Remove(id_);
    runtime_.active.fetch_sub(1);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Closed to make room for another connection: its reads and writes end at once, quietly.
  void Evict() {
    evicted_ = true;
    Shut();
  }
  // Shut or evicted: the line loop runs no further line.
  bool Ended() const { return shut_; }

  const std::string& Peer() const { return peer_; }
  bool Verbose() const { return options_.verboseInputLogs; }
  InputQueue& Queue() { return *queue_; }

  // Writes one reply line. The read deadline never cuts a write off; the write deadline
  // does (the watchdog cancels the write).
  asio::awaitable<std::error_code> Write(std::string_view line) {
    writeBy_ = steady_clock::now() + options_.writeDeadline;
    writing_ = true;
    // The watchdog sleeps until the read deadline; wake it to look at an earlier one.
    WakeWatchdogBefore(writeBy_);
    auto [ec, n] = co_await asio::async_write(socket, asio::buffer(line),
                                              asio::bind_cancellation_slot(asio::cancellation_slot(), awaitTuple));
    writing_ = false;
    // A watchdog that woke during the write went back to sleep until the write deadline;
    // the read deadline (the hello's) counts again now.
    WakeWatchdogBefore(ReadBy());
    co_return ec;
  }
  // Wakes the watchdog when it sleeps past `deadline`.
  void WakeWatchdogBefore(steady_clock::time_point deadline) {
    if (deadline < timer.expiry() && timer.cancel() > 0) rearm = true;
  }

  // False when the greeting could not be written.
  asio::awaitable<bool> Greet() {
    co_return !co_await Write(session_.Greeting(DeviceName()));
  }

  // The read deadline: a time stamp the lines renew and the watchdog looks at. Until the
  // hello, lines renew it no further than the hello deadline. While a reply is being written,
  // the write deadline counts instead.
  // Also called by a tick's feed, on the pool, while the line loop is parked.
  void RenewDeadline() {
    auto by = steady_clock::now() + options_.readDeadline;
    if (!session_.HelloSeen()) by = std::min(by, helloBy_);
    readBy_.store(by.time_since_epoch().count(), std::memory_order_relaxed);
  }
  steady_clock::time_point ReadBy() const {
    return steady_clock::time_point(steady_clock::duration(readBy_.load(std::memory_order_relaxed)));
  }
  // While a line waits for room in a queue that has stayed full, the queue's limit counts
  // too.
  steady_clock::time_point Deadline() const {
    const steady_clock::time_point by = writing_ ? writeBy_ : ReadBy();
    return waitingForRoom_ ? std::min(by, *fullSince_ + options_.queueFullLimit) : by;
  }
  bool DeadlinePassed() const { return steady_clock::now() >= Deadline(); }
  // Called by the watchdog once the deadline has passed: a write still waiting is cut off
  // and the socket closed, so no later reply (of a line still buffered) waits again; a line
  // waiting for room in the queue is let go and the queue dropped. No further line runs.
  void EndAtDeadline() {
    if (writing_) {
      writeTimedOut_ = true;
      std::error_code ignored;
      // Cancelled before the close: Wine's closesocket leaves a send it has begun waiting.
      socket.cancel(ignored);
      socket.close(ignored);
    }
    shut_ = true;
    if (!waitingForRoom_) return;
    if (steady_clock::now() >= *fullSince_ + options_.queueFullLimit) {
      runtime_.logBudget.Line(source_, "client input queue full for too long, connection closed: " + peer_);
      cut_ = true;
    }
    stopQueue_();  // lets the waiting line go
  }

  // A line about this peer, within its source's share of the log.
  void Log(std::string_view line) const { runtime_.logBudget.Line(source_, line); }

  // Carries out what a line gave, in its order: the log lines, the gate's question, the
  // verbose input line, the command's routing, the replies, then what waits for room in the
  // queue. False when the connection is to close.
  asio::awaitable<bool> Carry(Session::Step step) {
    if (step.http) {
      runtime_.logBudget.Repeated("http",
                                  "closed a connection that speaks HTTP: a web page may be trying to control this computer");
    }
    for (const std::string& line : step.logs) Log(line);
    if (step.enter) {
      runtime_.registry.Greeted(id_);
      if (!step.close) step.close = session_.Enter();
    }
    if (step.close) {
      if (*step.close == Session::Close::Timeout) EndWith(make_error_code(ReadError::Timeout));
      co_return false;
    }
    for (const std::string& line : step.inputLogs) log::Line(line);
    Routed routed;
    if (step.command) routed = Route(std::move(*step.command), *queue_, held_, options_.laser);
    for (const std::string& reply : step.replies) co_await Write(reply);
    // Most commands need no waiting: no coroutine for them.
    if (routed.action) co_await Finish(std::move(routed));
    co_return true;
  }
  bool HelloSeen() const { return session_.HelloSeen(); }
  bool Waiting() { return session_.Waiting(); }
  Session& Lines() { return session_; }

  // How the approval gate closes this connection and a tick's feed wakes its line loop: on
  // its own executor, if it still lives.
  void SetSelf(std::weak_ptr<Connection> self) {
    closer_ = [self, executor = socket.get_executor(), stopQueue = stopQueue_] {
      // The queue stops here, on the thread of the decision, so nothing it holds is applied
      // after the decision; the socket closes on its own thread.
      stopQueue();
      asio::post(executor, [self] {
        if (auto c = self.lock()) c->Shut();
      });
    };
    std::lock_guard lock(park_->mu);
    park_->self = std::move(self);
    park_->executor = socket.get_executor();
  }
  // Ends reads and writes at once and drops what the queue holds; the line loop runs no
  // further line, even one it has already read.
  void Shut() {
    shut_ = true;
    cut_ = true;
    stopQueue_();
    Unpark();
    std::error_code ignored;
    socket.cancel(ignored);
    socket.shutdown(tcp::socket::shutdown_both, ignored);
  }

  // While a phone streams motion faster than the queue applies it (more than a line a flush
  // period), the line loop parks and leaves the socket to the queue's ticks: each tick reads
  // what has come, hands the motion lines to the queue before its flush and leaves anything
  // else in the reader. A stream then wakes one thread a period, the tick's, instead of the
  // I/O thread for each line as well. The loop takes the socket back when a tick finds no
  // motion, a line that is not motion, the end of the stream, an error or a burst, and at the
  // latest after kParkCheck. So a command that comes in a stream is handled at the next tick (at
  // most a period later), after the motion before it.
  static constexpr std::chrono::milliseconds kParkCheck{1000};
  // A read bigger than this (some 15 move lines at once) keeps the loop reading for itself.
  static constexpr std::size_t kParkedReadMost = 512;

  // Parks the loop when the stream is dense enough and nothing stands in the way; false when
  // the loop reads for itself.
  bool Park() {
    // A big read (a burst, a flood) is read on at full speed by the loop itself.
    if (!session_.HelloSeen() || session_.Waiting() || shut_ || Verbose() || reader.LastRead() > kParkedReadMost) {
      return false;
    }
    std::lock_guard lock(park_->mu);
    if (!queue_->Streaming()) return false;
    if (!park_->socket.Take(socket)) return false;
    park_->parked = this;
    return true;
  }
  // Waits, parked, until a tick wakes the loop, a close does, or kParkCheck has passed.
  // False when the loop has been cancelled.
  asio::awaitable<bool> Parked() {
    parkTimer.expires_after(kParkCheck);
    co_await parkTimer.async_wait(awaitTuple);
    TakeSocketBack();
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() == asio::cancellation_type::none;
  }

 private:
  struct ParkState {
    std::mutex mu;
    Connection* parked = nullptr;  // set while the line loop is parked: the ticks read
    platform::ParkedSocket socket;
    std::weak_ptr<Connection> self;
    asio::any_io_executor executor;
  };

  // On the pool, at a tick: reads for a parked loop, and wakes the loop when it should take
  // the socket back.
  static void Feed(ParkState& park) {
    std::lock_guard lock(park.mu);
    Connection* c = park.parked;
    if (c == nullptr || c->FeedLocked()) return;
    park.parked = nullptr;
    // A wake that finds the loop parked again later only has it look once more.
    asio::post(park.executor, [self = park.self] {
      if (auto c = self.lock()) c->parkTimer.cancel();
    });
  }
  // Reads what has come and hands the motion lines to the queue; true while the stream goes
  // on as plain motion: motion came, or the ticker runs on (motion came a tick ago; a tick
  // often comes just after the lines of its period were read). Once a tick finds nothing and
  // the ticker stops, the loop reads for itself again, so motion after a pause is applied
  // at once.
  bool FeedLocked() {
    const auto read = [this](char* to, std::size_t room, std::error_code& ec) {
      return park_->socket.ReadNow(socket, to, room, ec);
    };
    runtime_.tickReads.fetch_add(1, std::memory_order_relaxed);
    if (reader.ReadAvailable(read) > 0) RenewDeadline();
    bool fed = false;
    {
      std::optional<InputQueue::MotionRun> run;
      std::string_view line;
      while (reader.PeekLine(line)) {
        auto motion = protocol::ParseMotion(line);
        if (!motion) break;
        reader.Consume();
        if (!run) run.emplace(*queue_);
        QueueMotion(*run, *motion);
        fed = true;
      }
    }
    // Back to the loop: a line that is not motion, the end or an error, a burst (the I/O
    // thread reads as fast as the phone writes, a tick only a buffer a period), a stop.
    if (reader.HasLine() || reader.Stuck() || reader.LastRead() > kParkedReadMost || ctx.Cancelled()) return false;
    return fed || queue_->TickArmed();
  }
  // The loop has the socket and the reader to itself again: no tick reads any more. (A tick
  // that wakes the loop stops reading at once, but the socket comes back only here, on the
  // I/O thread.)
  void TakeSocketBack() {
    std::lock_guard lock(park_->mu);
    park_->parked = nullptr;
    park_->socket.GiveBack(socket);
  }
  void Unpark() {
    TakeSocketBack();
    parkTimer.cancel();
  }
  std::shared_ptr<ParkState> park_ = std::make_shared<ParkState>();

 public:
  // What routing left: the action to queue. Only it waits. A queue
  // that has been full at every action for options_.queueFullLimit (the phone sends faster
  // than the desktop takes it, for longer than any typing burst) ends the connection: the
  // watchdog cuts a wait that goes beyond it.
  asio::awaitable<void> Finish(Routed routed) {
    if (!routed.action || shut_) co_return;
    if (queue_->TryAction(routed.action, routed.bytes)) {
      fullSince_.reset();
      co_return;
    }
    if (!fullSince_) fullSince_ = steady_clock::now();
    waitingForRoom_ = true;
    WakeWatchdogBefore(*fullSince_ + options_.queueFullLimit);
    co_await QueueAction(*queue_, std::move(routed.action), routed.bytes);
    waitingForRoom_ = false;
  }

  // At the end of the stream, what the queue holds is still applied, for at most
  // options_.endDrainLimit; then Close drops the rest.
  asio::awaitable<void> Drain() {
    if (shut_ || readError_ != asio::error::eof || ctx.Cancelled()) co_return;
    auto drained = std::make_shared<asio::steady_timer>(socket.get_executor());
    drained->expires_after(options_.endDrainLimit);
    // Applied after everything queued before it: wakes this coroutine at once.
    InputAction marker = [drained, executor = socket.get_executor()](input::Controller&) {
      asio::post(executor, [drained] { drained->cancel(); });
    };
    if (!queue_->TryAction(marker)) queue_->Action(std::move(marker), [] {});
    co_await drained->async_wait(awaitTuple);
  }

  // How the line loop ended: with a read error (the deadline's included), or quietly.
  void EndWith(std::error_code readError) { readError_ = readError; }
  void LogEnd() {
    using Close = Session::Close;
    // Shut (a denial, a stop, the queue's limit): the reason is told where it was decided.
    const Close why = evicted_                      ? Close::Evicted
                      : writeTimedOut_              ? Close::WriteTimeout
                      : cut_                        ? Close::Shut
                      : !readError_                 ? Close::Quiet
                      : readError_ == asio::error::eof ? Close::EndOfStream
                                                    : Close::ReadError;
    for (const std::string& line : session_.End(why, readError_ ? readError_.message() : std::string())) Log(line);
  }

  // Stops the queue and waits for its final flush, then closes.
  asio::awaitable<void> Close() {
    stopQueue_();
    co_await WaitStopped(*queue_);
    std::error_code ignored;
    socket.close(ignored);
  }

  tcp::socket socket;
  asio::steady_timer timer;  // the watchdog's
  asio::steady_timer parkTimer;  // the parked line loop's
  bool rearm = false;        // the timer was cancelled for an earlier deadline, not to end
  LineReader reader;
  const Context ctx;

 private:
  const ConnectionEnv runtime_;
  const Runtime::Options& options_;
  std::string peer_;
  CancelFunc stopQueue_;
  std::shared_ptr<InputQueue> queue_;
  std::shared_ptr<HeldButtons> held_ = std::make_shared<HeldButtons>();
  const ConnectionRegistry::Id id_;
  bool evicted_ = false;
  bool shut_ = false;  // shut or evicted: the loop runs no further line
  bool waitingForRoom_ = false;  // a line waits for room in the queue
  std::optional<steady_clock::time_point> fullSince_;  // the queue has been full at every action since
  bool cut_ = false;  // closed by Shut: its reason is told elsewhere
  bool writing_ = false;
  bool writeTimedOut_ = false;
  const steady_clock::time_point helloBy_;
  std::atomic<steady_clock::rep> readBy_{0};
  steady_clock::time_point writeBy_;
  const std::string host_;  // the peer's address as the approval policy knows it
  const std::string source_;  // for the limits and the log's budget
  ApprovalGate::Closer closer_;
  GateAdmissions admissions_{runtime_.approval, id_, host_, source_, closer_};
  // What the lines decide; the deadlines are still this connection's own (see RenewDeadline).
  Session session_;
  std::error_code readError_;
};

namespace {

// Reads and handles lines until the phone closes, a read fails, the gate or a probe closes
// the connection, or the server is stopped. Cancelled by the watchdog, its read ends at once
// and it reads no more.
asio::awaitable<void> LineLoop(std::shared_ptr<Connection> c) {
  // Cancellation ends the loop at its next read (the reader's rule), not by an exception
  // wherever the loop happens to be.
  co_await asio::this_coro::throw_if_cancelled(false);
  // The queue held across a run of motion lines already read (one lock round for the run);
  // let go before anything else: a read, another command, the end.
  std::optional<InputQueue::MotionRun> motionRun;
  for (;;) {
    if (c->Ended()) {
      c->EndWith(make_error_code(ReadError::Timeout));
      co_return;
    }
    std::string_view line;
    if (!c->reader.TryNext(line)) {
      motionRun.reset();
      if (c->Park()) {
        if (!co_await c->Parked()) {
          c->EndWith(make_error_code(ReadError::Timeout));
          co_return;
        }
        continue;
      }
      if (std::error_code ec = co_await c->reader.Next(c->socket, line)) {
        c->EndWith(ec == asio::error::operation_aborted ? make_error_code(ReadError::Timeout) : ec);
        co_return;
      }
    }
    // The deadline counts only for a read, and the next read comes once the lines already
    // buffered have run out; so it is renewed at the last of them, not at every line (a
    // clock read per read from the socket rather than per line).
    if (!c->reader.HasLine()) c->RenewDeadline();

    // Past the hello, the commonest line (plain motion) is decoded by the fast path: what
    // it gives is what ParseCommand would.
    if (c->HelloSeen() && !c->Waiting()) {
      if (auto motion = protocol::ParseMotion(line)) {
        if (c->Verbose()) {
          // The log is written under the logger's own lock: not with the queue held.
          motionRun.reset();
          log::Line(Describe(*motion));
          QueueMotion(c->Queue(), *motion);
        } else {
          if (!motionRun) motionRun.emplace(c->Queue());
          QueueMotion(*motionRun, *motion);
        }
        if (c->ctx.Cancelled() || c->Ended()) co_return;
        continue;
      }
    }
    motionRun.reset();

    // Every other line: the session decides (the hello gate, the hello deadline, approval
    // waiting, errors). After a command it handled, a stop of the server ends the loop; a
    // rejected or held-back line reads on.
    Session::Step step = c->Lines().Line(line, steady_clock::now());
    const bool handled = step.handled;
    if (!co_await c->Carry(std::move(step))) co_return;
    if (handled && c->ctx.Cancelled()) co_return;
  }
}

// Ends once the deadline has passed, which cancels the line loop. Renewing the deadline only
// moves a time stamp; the timer wakes at most once per deadline period to look at it.
asio::awaitable<void> Watchdog(std::shared_ptr<Connection> c) {
  do {
    c->timer.expires_at(c->Deadline());
    auto [ec] = co_await c->timer.async_wait(awaitTuple);
    if (ec && !std::exchange(c->rearm, false)) co_return;  // cancelled: the line loop has ended
  } while (!c->DeadlinePassed());
  c->EndAtDeadline();
}

}  // namespace

std::shared_ptr<Connection> Runtime::Impl::NewConnection(Context ctx, tcp::socket socket, const tcp::endpoint& remote) {
  std::string source = SourceText(remote.address());
  auto slot = std::make_shared<std::weak_ptr<Connection>>();
  auto id = connections.Admit(source, [slot] {
    if (auto c = slot->lock()) c->Evict();
  });
  if (!id) return nullptr;  // the socket closes as it goes
  InputQueue::Env queueEnv = QueueEnv(source);
  auto c = std::make_shared<Connection>(std::move(socket), ForConnection(), std::move(queueEnv), ctx, *id, remote,
                                        std::move(source));
  *slot = c;
  c->SetSelf(c);
  return c;
}

asio::awaitable<void> Runtime::Impl::HandleConnection(std::shared_ptr<Connection> c) {
  using namespace asio::experimental::awaitable_operators;
  if (co_await c->Greet()) {
    c->RenewDeadline();
    co_await (LineLoop(c) || Watchdog(c));
  }
  // Logged as the stream ends, before what it left in the queue has been applied.
  c->LogEnd();
  co_await c->Drain();
  co_await c->Close();
  GiveMemoryBackSoon();
}

}  // namespace orvane::server
