#pragma once
// What one connection decides, without its socket: lines and the time go in; the commands to
// route, the reply lines, the log lines and the reason to close come out. The greeting, the
// hello gate, the read, hello and write deadlines (as values: the next deadline follows from
// the state alone), the count of protocol errors and the end-of-connection lines live here.
// The caller owns the socket, the timers and the routing of commands; it asks Deadline()
// when to look again and calls Expire() once that time has passed. Whom the person lets in
// is asked through Admissions; a denial closes the connection from outside (Close::Shut).
//
// Not yet here: the queue's full limit, the end-of-stream drain, plain motion (the connection
// decodes it by the fast path past the hello). The connection still keeps its own read and
// write deadlines, because a parked stream's ticks renew them from the worker pool; Read,
// WriteBegan, WriteEnded, Deadline and Expire are for the connection once every read is on
// the I/O thread.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/command.h"
#include "server/approval.h"

namespace orvane::server {

// Asking before a phone takes control, for one connection (its address and source are the
// caller's). `loopback` is false for a program of this computer whose hello was not its
// first line: such a one is asked about like a phone.
class Admissions {
 public:
  virtual ~Admissions() = default;
  // At the connection's valid hello.
  virtual Admission Enter(bool loopback) = 0;
  // Whether a connection that waits may go on now.
  virtual bool MayGoOn(bool loopback) const = 0;
};

class Session {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::nanoseconds;

  struct Limits {
    Duration readDeadline;   // no line for this long ends the connection
    Duration helloDeadline;  // no valid hello this long after the acceptance ends it
    Duration writeDeadline;  // a reply not written within this long ends it
  };
  // At most this many protocol errors of a connection are logged; its end says how many
  // more there were.
  static constexpr int64_t kLoggedProtocolErrors = 20;

  // Why the connection closes.
  enum class Close {
    Quiet,         // a probe, a command before the hello, a web browser's request
    Timeout,       // the read or the hello deadline passed
    WriteTimeout,  // a reply was not written within the write deadline
    EndOfStream,   // the phone closed
    ReadError,     // the socket failed, or a line was too long
    Evicted,       // made room for another connection
    Shut,          // closed from outside (a denial, a stop): the reason is logged there
  };

  // What one line gave.
  struct Step {
    std::vector<std::string> replies;  // to write, in order, each ending in its newline
    std::vector<std::string> logs;     // to log within the peer's share
    std::vector<std::string> inputLogs;  // the verbose input log lines, to log as they are
    bool http = false;                 // the line was a web browser's: log it as such
    // The line was the hello that opened the gate: once its logs are written, call Enter.
    bool enter = false;
    // The line was a command past the gate, not held back while waiting.
    bool handled = false;
    // A command past the gate, to route (a hello the gate took is not routed).
    std::optional<protocol::Command> command;
    std::optional<Close> close;
  };

  // `loopback`: the peer is this computer. `admissions` must outlive the session.
  Session(Limits limits, std::string peer, std::string hostOS, bool verbose, bool loopback, Admissions& admissions,
          TimePoint accepted);

  // The greeting's bytes for a computer of this name, written before any line is read.
  std::string Greeting(std::string_view host) const;

  // Bytes came at `now`: the read deadline starts again.
  void Read(TimePoint now);
  // One complete line, read at `now`.
  Step Line(std::string_view line, TimePoint now);

  // Asks whether the phone whose hello opened the gate may take control: the reason to
  // close when it is refused.
  std::optional<Close> Enter();

  // A reply's write began at `now`, or ended.
  void WriteBegan(TimePoint now);
  void WriteEnded();

  // When the connection ends unless something happens first.
  TimePoint Deadline() const;
  // Called at `now`, at or after Deadline(): the reason to close, or none when the deadline
  // has moved on meanwhile.
  std::optional<Close> Expire(TimePoint now);

  // The connection closes for `why` (a read error's text with Close::ReadError): the lines
  // its end writes to the log. Called once.
  std::vector<std::string> End(Close why, std::string_view readError = {});

  bool HelloSeen() const { return helloSeen_; }
  // Past the hello, waiting for the person's decision: its lines are read, pings and hellos
  // answered, everything else dropped, until the decision lets it go on.
  bool Waiting();
  const std::string& AppCode() const { return clientAppCode_; }

 private:
  Step Reject(std::string_view line, std::string_view why);

  const Limits limits_;
  const std::string peer_;
  const std::string hostOS_;
  const bool verbose_;
  const TimePoint helloBy_;
  bool loopback_;
  Admissions& admissions_;
  bool waiting_ = false;
  int64_t linesBeforeHello_ = 0;
  TimePoint readBy_;
  std::optional<TimePoint> writeBy_;
  std::string clientAppCode_;
  bool helloSeen_ = false;
  int64_t protocolErrors_ = 0;
};

}  // namespace orvane::server
