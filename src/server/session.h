#pragma once
// What one connection decides, without its socket: lines and the time go in; the commands to
// route, the reply lines, the log lines and the reason to close come out. The greeting, the
// hello gate, the read, hello and write deadlines (as values: the next deadline follows from
// the state alone), the count of protocol errors and the end-of-connection lines live here.
// The caller owns the socket, the timers and the routing of commands; its timers ask the
// session when to look (Deadline(), and the times WriteBegan and QueueFull return) and call
// Expire() once that time has passed: only the session says whether and why the connection
// ends. The queue's full limit and the end-of-stream drain are decided here too, and the
// order of a connection's input is the order of its lines: plain motion (Motion) and the
// commands of Line go to the queue as they come, and an action that waits for room holds
// back every line behind it. Whom the person lets in is asked through Admissions; a denial
// closes the connection from outside (Close::Shut).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/command.h"
#include "protocol/motion.h"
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
    Duration queueFullLimit{};  // a queue full at every action for this long ends it
    Duration endDrainLimit{};   // at the end of the stream, what is queued is applied this long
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
    QueueFull,     // the input queue stayed full beyond its limit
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
  // Plain motion past the gate, decoded by the fast path (what Line would make of it), for
  // the queue at once; none for any other line, which goes to Line.
  std::optional<protocol::Motion> Motion(std::string_view line);

  // Asks whether the phone whose hello opened the gate may take control: the reason to
  // close when it is refused.
  std::optional<Close> Enter();

  // A reply's write began at `now`: by when it must have ended. Or it ended.
  TimePoint WriteBegan(TimePoint now);
  void WriteEnded();

  // An action went into the queue at once.
  void ActionQueued();
  // An action found the queue full at `now` and waits for room: by when room must come.
  // The queue counts as full since the first of a run of actions that all found it so.
  TimePoint QueueFull(TimePoint now);
  // The waiting action went in.
  void RoomCame();

  // How long what the queue holds is still applied once the connection ends for `why`:
  // only a phone's own end of the stream lets it finish.
  Duration Drain(Close why) const;

  // When the connection ends unless something happens first: the read or hello deadline;
  // while a reply is being written, the write deadline instead; while an action waits for
  // room, the queue's limit too.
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
  std::optional<TimePoint> fullSince_;  // every action since has found the queue full
  bool waitingForRoom_ = false;
  std::string clientAppCode_;
  bool helloSeen_ = false;
  int64_t protocolErrors_ = 0;
};

}  // namespace orvane::server
