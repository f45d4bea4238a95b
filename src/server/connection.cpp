// One connection's shell around its Session, all of it on the I/O thread: a reader coroutine
// reads lines and carries out what the session makes of them, a writer coroutine writes the
// replies queued for it, and the timers (the watchdog's, the write's, the reader's wait for
// room) ask the session whether and why the connection ends.
#include <algorithm>
#include <atomic>
#include <list>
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
using Close = Session::Close;

namespace {

// The approval gate as one connection's session asks it.
class GateAdmissions final : public Admissions {
 public:
  GateAdmissions(ApprovalGate& gate, ApprovalGate::Id id, const std::string& host, const std::string& source)
      : gate_(gate), id_(id), host_(host), source_(source) {}
  Admission Enter(bool loopback) override { return gate_.Enter(id_, loopback, source_); }
  bool MayGoOn(bool loopback) const override { return gate_.MayGoOn(host_, loopback); }

 private:
  ApprovalGate& gate_;
  const ApprovalGate::Id id_;
  const std::string& host_;
  const std::string& source_;
};

// Replies queued beyond this many bytes hold the reader back until the writer has written
// them: a peer that never reads costs at most this much and one line's replies, and meets
// the write deadline.
constexpr std::size_t kOutgoingMost = std::size_t{64} << 10;

// While a phone streams motion faster than the queue applies it (more than a line a flush
// period), the reader stops waiting for the socket to become readable and reads it without
// waiting on a timer, just before each of the queue's ticks: a stream then wakes the I/O
// thread once a period instead of once a line. It waits for readiness again once a line
// other than motion comes, a read finds nothing and the ticker has stopped, the stream
// ends or fails, or a read is a burst. So a command in a stream is handled up to a period
// later, after the motion before it.
constexpr auto kReadBeforeTick = std::chrono::microseconds(1000);
// A read bigger than this (some 15 move lines at once) is a burst: read on at full speed.
constexpr std::size_t kTimedReadMost = 512;

}  // namespace

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // `id` is the registry's, and the approval gate's too; `remote` is the peer's address as
  // the acceptance found it, `host` its text as the policy knows it (HostText) and `source`
  // the group it is counted in (SourceText).
  Connection(tcp::socket socket, ConnectionEnv runtime, std::shared_ptr<QueueHost> queueHost, const Context& ctx,
             ConnectionRegistry::Id id, const tcp::endpoint& remote, std::string host, std::string source)
      : socket_(std::move(socket)),
        watchdog_(socket_.get_executor()),
        writeTimer_(socket_.get_executor()),
        readerTimer_(socket_.get_executor()),
        writerWake_(socket_.get_executor(), steady_clock::time_point::max()),
        readerWake_(socket_.get_executor(), steady_clock::time_point::max()),
        ctx_(ctx),
        runtime_(runtime),
        options_(runtime.options),
        peer_(AddressText(remote)),
        id_(id),
        host_(std::move(host)),
        source_(std::move(source)),
        session_({options_.readDeadline, options_.helloDeadline, options_.writeDeadline, options_.queueFullLimit,
                  options_.endDrainLimit},
                 peer_, options_.hostOS, options_.verboseInputLogs, Unmapped(remote.address()).is_loopback(),
                 admissions_, steady_clock::now()) {
    runtime_.active.fetch_add(1);
    // Replies are small and wanted at once.
    std::error_code ec;
    socket_.set_option(tcp::no_delay(true), ec);
    auto [queueCtx, stopQueue] = Context::WithCancel(ctx);
    stopQueue_ = stopQueue;
    queue_ = InputQueue::New(queueCtx, runtime.input, std::move(queueHost));
    // A button this connection pressed and left down is released when it ends.
    queue_->SetFinalAction(ReleaseHeldButtons(held_));
  }
  // Also when the handler's frame goes without finishing (the runtime going away): the
  // queue still stops and the count still falls.
  ~Connection() {
    platform::CloseUnwatched(unwatched_);
    stopQueue_();
    runtime_.approval.Leave(id_);
    runtime_.registry.Remove(id_);
    runtime_.active.fetch_sub(1);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Closed by the registry: to make room for another connection (its reads and writes end
  // at once, quietly), or for the approval gate's decision (its queue stops first, then the
  // socket). The decision's job runs here on the I/O thread a moment after the decision, so
  // what the queue already holds may still be applied until then (motion for up to a tick).
  void CloseFor(ConnectionRegistry::Why why) {
    Stop(why == ConnectionRegistry::Why::Evicted ? Close::Evicted : Close::Shut);
  }

  // The greeting, the reader and the writer until both have ended, then the end's log
  // lines, the drain of a phone's own end and the clean-up.
  asio::awaitable<void> Run() {
    using namespace asio::experimental::awaitable_operators;
    const auto self = shared_from_this();
    Post(session_.Greeting(DeviceName()));
    ArmWatchdog();
    co_await (Reader() && Writer());
    const Close why = close_.value_or(Close::Quiet);
    for (asio::steady_timer* t : {&watchdog_, &writeTimer_, &readerTimer_}) t->cancel();
    // Logged as the stream ends, before what it left in the queue has been applied.
    for (const std::string& line : session_.End(why, readError_)) Log(line);
    if (!stopped_ && !ctx_.Cancelled()) co_await Drain(session_.Drain(why));
    stopQueue_();
    co_await WaitStopped(*queue_);
    Rewatch();
    std::error_code ignored;
    socket_.close(ignored);
  }

 private:
  // A line about this peer, within its source's share of the log.
  void Log(std::string_view line) const { runtime_.logBudget.Line(source_, line); }

  // Reads and handles lines until the phone closes, a read fails, the session closes the
  // connection, or it is stopped. Cancellation ends it at its next read (the line reader's
  // rule), not by an exception wherever it happens to be.
  asio::awaitable<void> Reader() {
    co_await asio::this_coro::throw_if_cancelled(false);
    // The queue held across a run of motion lines already read (one lock round for the run);
    // let go before anything else: a read, another command, the end.
    std::optional<InputQueue::MotionRun> motionRun;
    bool motionLast = false;  // the last line was plain motion
    for (;;) {
      if (stopped_) co_return;
      std::string_view line;
      if (!reader_.TryNext(line)) {
        motionRun.reset();
        if (!timed_ && motionLast && !reader_.Stuck() && reader_.LastRead() <= kTimedReadMost && queue_->Streaming()) {
          timed_ = true;
        }
        if (timed_) {
          co_await ReadOnTimer();
          continue;
        }
        if (std::error_code ec = co_await reader_.Next(socket_, line)) {
          if (ec == asio::error::eof) {
            ReaderEnds(Close::EndOfStream);
          } else if (ec == asio::error::operation_aborted || ec == ReadError::Timeout) {
            ReaderEnds(Close::Timeout);
          } else {
            ReaderEnds(Close::ReadError, ec.message());
          }
          co_return;
        }
      }
      // The read deadline counts only for a read, and the next read comes once the lines
      // already buffered have run out; so it is renewed at the last of them, not at every
      // line (a clock read per read from the socket rather than per line).
      if (!reader_.HasLine()) session_.Read(steady_clock::now());

      if (auto motion = session_.Motion(line)) {
        motionLast = true;
        if (options_.verboseInputLogs) {
          // The log is written under the logger's own lock: not with the queue held.
          motionRun.reset();
          log::Line(Describe(*motion));
          QueueMotion(*queue_, *motion);
        } else {
          if (!motionRun) motionRun.emplace(*queue_);
          QueueMotion(*motionRun, *motion);
        }
        if (ctx_.Cancelled()) {
          ReaderEnds(Close::Quiet);
          co_return;
        }
        continue;
      }
      motionRun.reset();
      motionLast = false;
      EndTimedReads();
      // Every other line: the session decides. After a command it handled, a stop of the
      // server ends the connection; a rejected or held-back line reads on.
      Session::Step step = session_.Line(line, steady_clock::now());
      const bool handled = step.handled;
      if (!co_await Carry(std::move(step))) co_return;
      if (handled && ctx_.Cancelled()) {
        ReaderEnds(Close::Quiet);
        co_return;
      }
    }
  }

  // Waits until just before the queue's next tick and reads what has come without waiting;
  // goes back to waiting for readiness when the stream is over (see kReadBeforeTick).
  asio::awaitable<void> ReadOnTimer() {
    // Once for each tick: until the tick just read for has come and gone, the queue still
    // names it as the next, and the read is for the one after.
    auto at = queue_->NextTick() - kReadBeforeTick;
    if (timedReadAt_ && at <= *timedReadAt_) at = *timedReadAt_ + InputQueue::kFlushPeriod;
    timedReadAt_ = at;
    readerTimer_.expires_at(at);
    co_await readerTimer_.async_wait(awaitTuple);
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (stopped_ || state.cancelled() != asio::cancellation_type::none) {
      EndTimedReads();
      co_return;
    }
    // Out of the event loop only while no write is on the socket (see platform::Unwatch).
    if (unwatched_ < 0 && !writing_) unwatched_ = platform::Unwatch(socket_);
    const std::size_t n = reader_.ReadAvailable([this](char* to, std::size_t room, std::error_code& ec) {
      return platform::ReadNow(socket_, unwatched_, to, room, ec);
    });
    if (reader_.Stuck() || (n > 0 && reader_.LastRead() > kTimedReadMost) || (n == 0 && !queue_->TickArmed()) ||
        ctx_.Cancelled()) {
      EndTimedReads();
    }
  }
  void EndTimedReads() {
    timed_ = false;
    timedReadAt_.reset();
    Rewatch();
  }
  void Rewatch() {
    if (unwatched_ < 0) return;
    platform::Rewatch(socket_, std::exchange(unwatched_, -1));
  }

  // Carries out what a line gave, in its order: the log lines, the gate's question, the
  // verbose input line, the command's routing, the replies, then what waits for room in the
  // queue and for the writer. False when the connection is to close.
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
      ReaderEnds(*step.close);
      co_return false;
    }
    for (const std::string& line : step.inputLogs) log::Line(line);
    Routed routed;
    if (step.command) routed = Route(std::move(*step.command), *queue_, held_, options_.laser);
    for (std::string& reply : step.replies) Post(std::move(reply));
    // Most commands need no waiting: no coroutine for them.
    if (routed.action) co_await Queue(std::move(routed));
    while (outgoingBytes_ > kOutgoingMost && !stopped_ && !writerGone_) co_await readerWake_.async_wait(awaitTuple);
    co_return !stopped_;
  }

  // Queues the action routing left; waits while the queue is full for it, within the limit
  // the session sets.
  asio::awaitable<void> Queue(Routed routed) {
    if (stopped_) co_return;
    if (queue_->TryAction(routed.action, routed.bytes)) {
      session_.ActionQueued();
      co_return;
    }
    readerTimer_.expires_at(session_.QueueFull(steady_clock::now()));
    readerTimer_.async_wait(OnTimer());
    waitingForRoom_ = true;
    co_await QueueAction(*queue_, std::move(routed.action), routed.bytes);
    waitingForRoom_ = false;
    readerTimer_.cancel();
    session_.RoomCame();
  }

  // Writes the queued replies, one at a time, each within the write deadline, until the
  // connection stops or the reader has ended and nothing is left.
  asio::awaitable<void> Writer() {
    co_await asio::this_coro::throw_if_cancelled(false);
    for (;;) {
      while (outgoing_.empty()) {
        if (stopped_ || readerDone_ || writerGone_) co_return;
        co_await writerWake_.async_wait(awaitTuple);
      }
      if (stopped_) co_return;
      Rewatch();
      writing_ = true;
      writeTimer_.expires_at(session_.WriteBegan(steady_clock::now()));
      writeTimer_.async_wait(OnTimer());
      auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(outgoing_.front()), awaitTuple);
      writing_ = false;
      session_.WriteEnded();
      writeTimer_.cancel();
      outgoingBytes_ -= outgoing_.front().size();
      outgoing_.pop_front();
      readerWake_.cancel();
      if (stopped_) co_return;
      if (ec) {
        WriteFailed();
        co_return;
      }
      written_ = true;
    }
  }
  // Queues a reply for the writer. When nothing is queued before it, it goes to the socket
  // at once, as far as the socket takes it without waiting: most replies leave without a
  // wake of the writer.
  void Post(std::string reply) {
    if (stopped_ || writerGone_) return;
    if (outgoing_.empty() && !writing_) {
      Rewatch();
      std::error_code ec;
      if (!socket_.non_blocking()) socket_.non_blocking(true, ec);
      const std::size_t n = ec ? 0 : socket_.write_some(asio::buffer(reply), ec);
      if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
        WriteFailed();
        return;
      }
      if (n > 0) written_ = true;
      if (n == reply.size()) return;
      reply.erase(0, n);
    }
    outgoingBytes_ += reply.size();
    outgoing_.push_back(std::move(reply));
    writerWake_.cancel();
  }
  // No lines are read after a greeting that could not be written; after a later reply's
  // failure the reader meets the socket's error itself, and no more replies are written.
  void WriteFailed() {
    if (!written_) Stop(Close::Quiet);
    writerGone_ = true;
    outgoing_.clear();
    outgoingBytes_ = 0;
    readerWake_.cancel();
    writerWake_.cancel();
  }

  // Every timer asks the session: the reason to end, or when to look again.
  std::function<void(std::error_code)> OnTimer() {
    return [self = weak_from_this()](std::error_code ec) {
      auto c = self.lock();
      if (ec || !c || c->stopped_) return;
      if (auto why = c->session_.Expire(steady_clock::now())) {
        c->Stop(*why);
      } else {
        c->ArmWatchdog();
      }
    };
  }
  // Sleeps until the session's deadline. Reads only move it later, so the watchdog wakes at
  // most once a deadline period; the earlier ones (a write's, a wait for room's) have timers
  // of their own.
  void ArmWatchdog() {
    watchdog_.expires_at(session_.Deadline());
    watchdog_.async_wait(OnTimer());
  }

  // The reader has ended: the writer writes what is left, then ends too.
  void ReaderEnds(Close why, std::string readError = {}) {
    readerDone_ = true;
    if (!close_) {
      close_ = why;
      readError_ = std::move(readError);
    }
    watchdog_.cancel();
    writerWake_.cancel();
  }

  // Ends reads and writes at once; the reader runs no further line, even one it has
  // already read. A stop from outside, an eviction and the queue's limit drop what the queue
  // holds, and so does any end that finds a line waiting for room.
  void Stop(Close why) {
    if (stopped_) return;
    stopped_ = true;
    close_ = why;
    if (waitingForRoom_ || why == Close::Shut || why == Close::Evicted || why == Close::QueueFull) stopQueue_();
    Rewatch();
    std::error_code ignored;
    socket_.cancel(ignored);
    if (why == Close::WriteTimeout) {
      // Cancelled before the close: Wine's closesocket leaves a send it has begun waiting.
      socket_.close(ignored);
    } else if (why == Close::Shut || why == Close::Evicted) {
      socket_.shutdown(tcp::socket::shutdown_both, ignored);
    }
    for (asio::steady_timer* t : {&watchdog_, &writeTimer_, &readerTimer_, &writerWake_, &readerWake_}) {
      t->cancel();
    }
  }

  // What the queue holds at the phone's own end is still applied, for at most `limit`;
  // then the rest is dropped.
  asio::awaitable<void> Drain(Session::Duration limit) {
    if (limit <= Session::Duration::zero()) co_return;
    auto drained = std::make_shared<asio::steady_timer>(socket_.get_executor());
    drained->expires_after(limit);
    // Applied after everything queued before it: wakes this coroutine at once.
    InputAction marker = [drained, executor = socket_.get_executor()](input::Controller&) {
      asio::post(executor, [drained] { drained->cancel(); });
    };
    if (!queue_->TryAction(marker)) queue_->Action(std::move(marker), [] {});
    co_await drained->async_wait(awaitTuple);
  }

  tcp::socket socket_;
  asio::steady_timer watchdog_;
  asio::steady_timer writeTimer_;
  // The reader's own: the wait for room in the queue, or a stream's timed reads.
  asio::steady_timer readerTimer_;
  asio::steady_timer writerWake_;  // never expires: cancelled to wake the writer
  asio::steady_timer readerWake_;  // never expires: cancelled to wake a reader held back by the writer
  LineReader reader_;
  const Context ctx_;
  const ConnectionEnv runtime_;
  const Runtime::Options& options_;
  const std::string peer_;
  CancelFunc stopQueue_;
  std::shared_ptr<InputQueue> queue_;
  std::shared_ptr<HeldButtons> held_ = std::make_shared<HeldButtons>();
  const ConnectionRegistry::Id id_;
  const std::string host_;    // the peer's address as the approval policy knows it
  const std::string source_;  // for the limits and the log's budget
  GateAdmissions admissions_{runtime_.approval, id_, host_, source_};
  Session session_;

  // Replies not yet written, each a whole line; a list, since most connections never queue
  // one (the socket takes them at once) and an empty list holds no memory.
  std::list<std::string> outgoing_;
  std::size_t outgoingBytes_ = 0;
  bool writing_ = false;
  bool written_ = false;     // some of the greeting has been written
  bool writerGone_ = false;  // a write failed: no more replies are written
  bool readerDone_ = false;
  bool stopped_ = false;
  bool waitingForRoom_ = false;  // a line waits for room in the queue
  bool timed_ = false;           // the reader reads a stream on the ticks' timer
  std::optional<steady_clock::time_point> timedReadAt_;  // when the last timed read was due
  std::intptr_t unwatched_ = -1;  // the socket's handle while it is out of the event loop
  std::optional<Close> close_;
  std::string readError_;
};

std::shared_ptr<Connection> Runtime::Impl::NewConnection(Context ctx, tcp::socket socket, const tcp::endpoint& remote) {
  std::string source = SourceText(remote.address());
  std::string host = HostText(remote.address());
  auto slot = std::make_shared<std::weak_ptr<Connection>>();
  auto id = connections.Admit(source, host, [slot](ConnectionRegistry::Why why) {
    if (auto c = slot->lock()) c->CloseFor(why);
  });
  if (!id) return nullptr;  // the socket closes as it goes
  auto c = std::make_shared<Connection>(std::move(socket), ForConnection(), QueueHostFor(source), ctx, *id, remote,
                                        std::move(host), std::move(source));
  *slot = c;
  return c;
}

asio::awaitable<void> Runtime::Impl::HandleConnection(std::shared_ptr<Connection> c) {
  co_await c->Run();
  GiveMemoryBackSoon();
}

}  // namespace orvane::server
