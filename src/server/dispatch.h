#pragma once
// Turns one accepted message into its effect: motion and scrolling into the input queue,
// button and key operations into it as actions, laser messages to the overlay, and a ping
// answered at once.
#include <asio/awaitable.hpp>
#include <optional>
#include <set>
#include <string>

#include "protocol/messages.h"
#include "protocol/motion.h"
#include "server/input_queue.h"
#include "server/laser_seam.h"

namespace orvane::server {

// True when ORVANE_LOG_INPUT_EVENTS was exactly "1" when first asked; never changes after.
bool verboseInputLogs();
// The rule itself: the variable's value, or none when unset.
bool verboseFromEnv(const std::optional<std::string>& value);

// The buttons a connection pressed and has not released, kept by its queue's actions (so
// touched only on its worker) and released when the connection ends.
struct HeldButtons {
  std::set<std::string> names;
};
// The action that releases them: the queue runs it after its final flush.
inputAction releaseHeldButtons(std::shared_ptr<HeldButtons> held);

// What dispatch needs of the connection.
class DispatchConn {
 public:
  virtual ~DispatchConn() = default;
  virtual const std::string& Peer() const = 0;
  // Writes one reply line; a failure is ignored.
  virtual asio::awaitable<void> Write(const std::string& line) = 0;
  virtual const std::string& HostOS() const = 0;
  virtual const LaserSeam& Laser() const = 0;
  virtual bool Verbose() const = 0;
  virtual const std::shared_ptr<HeldButtons>& Held() const = 0;
};

// Writes the line with the logger when verbose input logging is on.
void logInputf(bool verbose, const char* format, ...) __attribute__((format(printf, 2, 3)));

// What a message asks of the connection beyond what routing did at once.
struct Routed {
  inputAction action;  // to be queued
  bool pong = false;
};
// Dispatch of a "move" or "scroll": the log line when verbose, then the queue's move or
// scroll (Queue: inputDispatcher, or a MotionRun held on it). Never waits.
void logMotion(const protocol::Motion& motion);
template <class Queue>
void dispatchMotion(DispatchConn& conn, Queue& inputQueue, const protocol::Motion& motion) {
  if (conn.Verbose()) logMotion(motion);
  if (motion.scroll) {
    inputQueue.scroll(motion.x, motion.y);
  } else {
    inputQueue.move(motion.x, motion.y);
  }
}

// The part of dispatch that never waits: logs the message, hands motion and laser commands
// on, and builds the action to queue.
Routed route(DispatchConn& conn, inputDispatcher& inputQueue, const protocol::Message& m);
// The rest: writes the pong, queues the action.
asio::awaitable<void> finishDispatch(DispatchConn& conn, inputDispatcher& inputQueue,
                                     const std::string& clientAppCode, Routed r);

// route, then finishDispatch. Waits (suspending the coroutine, not the thread) only while the
// queue is full of actions.
asio::awaitable<void> dispatch(DispatchConn& conn, inputDispatcher& inputQueue,
                               const std::string& clientAppCode, const protocol::Message& m);

// Hands an action to the queue; suspends while the queue is full of actions.
asio::awaitable<void> queueAction(inputDispatcher& q, inputAction action);
// Waits for the queue's worker to end (after its context was cancelled).
asio::awaitable<void> waitStopped(inputDispatcher& q);

}  // namespace orvane::server
