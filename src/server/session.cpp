#include "server/session.h"

#include <algorithm>

#include "protocol/messages.h"
#include "protocol/motion.h"
#include "server/dispatch.h"
#include "server/line_reader.h"
#include "support/log.h"

namespace orvane::server {

Session::Session(Limits limits, std::string peer, std::string hostOS, bool verbose, bool loopback,
                 Admissions& admissions, TimePoint accepted)
    : limits_(limits),
      peer_(std::move(peer)),
      hostOS_(std::move(hostOS)),
      verbose_(verbose),
      helloBy_(accepted + limits.helloDeadline),
      loopback_(loopback),
      admissions_(admissions),
      readBy_(std::min(accepted + limits.readDeadline, helloBy_)),
      clientAppCode_(protocol::AppCode()) {}

std::string Session::Greeting(std::string_view host) const {
  std::string greeting = protocol::Welcome(host, hostOS_) + protocol::Connected(hostOS_);
  for (const auto& entry : protocol::CompatibleAppCodes) {
    if (entry == protocol::AppCode()) continue;
    greeting += protocol::WelcomeFor(entry, host, hostOS_) + protocol::ConnectedFor(entry, hostOS_);
  }
  return greeting;
}

void Session::Read(TimePoint now) {
  // Until the hello, lines renew the deadline no further than the hello deadline.
  readBy_ = now + limits_.readDeadline;
  if (!helloSeen_) readBy_ = std::min(readBy_, helloBy_);
}

Session::Step Session::Reject(std::string_view line, std::string_view why) {
  Step step;
  if (++protocolErrors_ <= kLoggedProtocolErrors) {
    std::string entry = "protocol error from " + peer_ + ": " + log::PeerText(why);
    if (verbose_) entry.append(" line=").append(log::PeerText(line));
    step.logs.push_back(std::move(entry));
  }
  step.replies.push_back(protocol::Error(why));
  return step;
}

Session::Step Session::Line(std::string_view line, TimePoint now) {
  // Looked at per line too: a peer whose lines keep a reply always being written would
  // otherwise never meet the deadline outside a write.
  if (!helloSeen_ && now >= helloBy_) return {.close = Close::Timeout};
  auto command = protocol::ParseCommand(line);
  if (command.Failed()) {
    // A web browser's request (a page's, to this port) closes at once, without a reply.
    if (!helloSeen_ && protocol::SpeaksHttp(line)) return {.http = true, .close = Close::Quiet};
    if (!helloSeen_) ++linesBeforeHello_;
    return Reject(line, command.Error().Text());
  }
  // The hello gate: until a hello with a compatible app code, any other command closes the
  // connection quietly, as a probe always does.
  if (std::holds_alternative<protocol::Probe>(*command)) return {.close = Close::Quiet};
  Step step;
  if (!helloSeen_) {
    const auto* hello = std::get_if<protocol::Hello>(&*command);
    if (!hello || !protocol::IsCompatibleAppCode(hello->appCode)) return {.close = Close::Quiet};
    clientAppCode_ = hello->appCode;
    helloSeen_ = true;
    step.logs.push_back("client connected: " + peer_);
    // A program of this computer says hello first, as the phone app does. One that sent
    // other lines first (whatever a local web page could get through) is asked about like
    // a phone.
    if (linesBeforeHello_ > 0) loopback_ = false;
    step.enter = true;
  }
  if (Waiting() && !std::holds_alternative<protocol::Ping>(*command) &&
      !std::holds_alternative<protocol::Hello>(*command)) {
    return step;  // dropped until the decision
  }
  step.handled = true;
  if (verbose_) {
    if (std::string entry = Describe(*command, peer_); !entry.empty()) step.inputLogs.push_back(std::move(entry));
  }
  if (std::holds_alternative<protocol::Ping>(*command)) {
    step.replies.push_back(protocol::PongFor(clientAppCode_, hostOS_));
  } else if (!std::holds_alternative<protocol::Hello>(*command)) {
    step.command = std::move(*command);
  }
  return step;
}

std::optional<Session::Close> Session::Enter() {
  const Admission admission = admissions_.Enter(loopback_);
  if (admission == Admission::Refuse) return Close::Quiet;
  waiting_ = admission == Admission::Wait;
  return std::nullopt;
}

bool Session::Waiting() {
  if (waiting_ && admissions_.MayGoOn(loopback_)) waiting_ = false;
  return waiting_;
}

std::optional<protocol::Motion> Session::Motion(std::string_view line) {
  if (!helloSeen_ || Waiting()) return std::nullopt;
  return protocol::ParseMotion(line);
}

Session::TimePoint Session::WriteBegan(TimePoint now) {
  writeBy_ = now + limits_.writeDeadline;
  return *writeBy_;
}

void Session::WriteEnded() { writeBy_.reset(); }

void Session::ActionQueued() { fullSince_.reset(); }

Session::TimePoint Session::QueueFull(TimePoint now) {
  if (!fullSince_) fullSince_ = now;
  waitingForRoom_ = true;
  return *fullSince_ + limits_.queueFullLimit;
}

void Session::RoomCame() { waitingForRoom_ = false; }

Session::Duration Session::Drain(Close why) const {
  return why == Close::EndOfStream ? limits_.endDrainLimit : Duration::zero();
}

Session::TimePoint Session::Deadline() const {
  // While a reply is being written the write deadline counts, and the read deadline not.
  const TimePoint by = writeBy_ ? *writeBy_ : readBy_;
  return waitingForRoom_ ? std::min(by, *fullSince_ + limits_.queueFullLimit) : by;
}

std::optional<Session::Close> Session::Expire(TimePoint now) {
  if (now < Deadline()) return std::nullopt;
  if (waitingForRoom_ && now >= *fullSince_ + limits_.queueFullLimit) return Close::QueueFull;
  return writeBy_ ? Close::WriteTimeout : Close::Timeout;
}

std::vector<std::string> Session::End(Close why, std::string_view readError) {
  std::vector<std::string> lines;
  if (why == Close::QueueFull) lines.push_back("client input queue full for too long, connection closed: " + peer_);
  if (protocolErrors_ > kLoggedProtocolErrors) {
    lines.push_back(log::Format("%lld more protocol errors from %s not logged",
                                static_cast<long long>(protocolErrors_ - kLoggedProtocolErrors), peer_.c_str()));
  }
  switch (why) {
    case Close::Evicted:
    case Close::Quiet:
      return lines;
    case Close::WriteTimeout:
      lines.push_back("client write error: write timeout");
      break;
    case Close::ReadError:
    case Close::Timeout:
      lines.push_back("client read error: " +
                      (why == Close::Timeout ? make_error_code(ReadError::Timeout).message() : std::string(readError)));
      break;
    case Close::EndOfStream:
    case Close::Shut:
    case Close::QueueFull:
      break;
  }
  if (helloSeen_) lines.push_back("client disconnected: " + peer_);
  return lines;
}

}  // namespace orvane::server
