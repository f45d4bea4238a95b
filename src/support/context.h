#pragma once
// Cancellable contexts as a tree: cancelling a context cancels every context derived from
// it. Built on std::stop_source; a child is cancelled through a stop_callback registered on
// its parent's token.
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <utility>

namespace orvane {

class Context;
// Cancels the context it came with; safe to call more than once and from any thread.
using CancelFunc = std::function<void()>;

class Context {
 public:
  // A context that is never cancelled (the root of a tree).
  static Context Background();
  // A child of `parent`: cancelled by its own cancel function or when the parent is.
  static std::pair<Context, CancelFunc> WithCancel(const Context& parent);

  bool Cancelled() const;
  std::stop_token Token() const;
  // Blocks until the context is cancelled.
  void Wait() const;
  // Blocks until the context is cancelled or the timeout passes; true if cancelled.
  bool WaitFor(std::chrono::nanoseconds timeout) const;

  // Runs `fn` once when the context is cancelled (at once, on this thread, if it already
  // is). The registration ends when the returned object is destroyed.
  using Registration = std::unique_ptr<void, void (*)(void*)>;
  Registration OnCancel(std::function<void()> fn) const;

  struct State;

 private:
  explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

}  // namespace orvane
