#pragma once
// Turns one typed command into its effect: motion and scrolling into the connection's input
// queue, button and key operations into it as actions, laser and gyro commands to the
// overlay. Route does what never waits and says what is left for the connection (an action
// to queue); Describe gives the verbose input log line of each command.
#include <asio/awaitable.hpp>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "laser/command.h"
#include "protocol/command.h"
#include "server/input_queue.h"

namespace orvane::server {

// Whether ORVANE_LOG_INPUT_EVENTS asks for per-command input log lines: its value is exactly
// "1" (none when unset). The program reads the variable once, at its start.
bool VerboseFromEnv(const std::optional<std::string>& value);

// The buttons a connection pressed and has not released, each with the generation of its
// press, kept by its queue's actions (so touched only on its worker) and released when the
// connection ends, unless another connection has pressed or released them since.
struct HeldButtons {
  std::map<input::MouseButton, input::ButtonGeneration> buttons;
};
// The action that releases them: the queue runs it after its final flush.
InputAction ReleaseHeldButtons(std::shared_ptr<HeldButtons> held);

// The verbose input log line of a command, written before the command has its effect;
// empty for hello and probe, which have none. `peer` names the phone in a ping's line.
std::string Describe(const protocol::Command& command, std::string_view peer);
std::string Describe(const protocol::Motion& motion);

// Hands motion to the queue: an InputQueue, or a MotionRun held on it. Never waits.
template <class Queue>
void QueueMotion(Queue& queue, const protocol::Motion& motion) {
  if (const auto* move = std::get_if<protocol::Move>(&motion)) {
    queue.Move(move->x, move->y);
  } else {
    const auto& scroll = std::get<protocol::Scroll>(motion);
    queue.Scroll(scroll.x, scroll.y);
  }
}

// What a command asks of the connection beyond what Route did at once.
struct Routed {
  InputAction action;     // to be queued
  std::size_t bytes = 0;  // what the action holds (a shortcut's modifiers), for the queue
};
// Hands motion to the queue and laser commands to the overlay, and builds the action to
// queue, which takes over the command's texts. Never waits. Hello, probe and ping, which the
// session itself handles, do nothing.
Routed Route(protocol::Command&& command, InputQueue& queue, const std::shared_ptr<HeldButtons>& held,
             const laser::CommandSink& laser);

// Hands an action holding `bytes` to the queue; suspends while the queue is full for it.
asio::awaitable<void> QueueAction(InputQueue& queue, InputAction action, std::size_t bytes);
// Waits for the queue's worker to end (after its context was cancelled).
asio::awaitable<void> WaitStopped(InputQueue& queue);

}  // namespace orvane::server
