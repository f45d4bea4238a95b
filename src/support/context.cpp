/*
 * Builds the cancellation tree from shared State objects, each with its own stop_source. A child
 * holds its parent strongly, while the parent reaches the child only through a callback on its
 * token, so cancellation runs down the tree and never up.
 */
#include "support/context.h"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace orvane {

struct Context::State {
  std::stop_source source;
  // Keeps the parent alive and links its cancellation to ours.
  std::shared_ptr<State> parent;
  // Declared last, so destroyed first: it unregisters while the parent is still alive.
  std::optional<std::stop_callback<std::function<void()>>> link;
};

namespace {
using Callback = std::stop_callback<std::function<void()>>;
}

Context Context::Background() {
  static std::shared_ptr<State> root = std::make_shared<State>();
  return Context(root);
}

std::pair<Context, CancelFunc> Context::WithCancel(const Context& parent) {
  auto s = std::make_shared<State>();
  s->parent = parent.state_;
  // Weak because the callback is stored inside this same State; a shared pointer would form a
  // cycle and leak it.
  std::weak_ptr<State> weak = s;
  s->link.emplace(parent.state_->source.get_token(), std::function<void()>([weak] {
                    if (auto self = weak.lock()) self->source.request_stop();
                  }));
  CancelFunc cancel = [s] { s->source.request_stop(); };
  return {Context(s), cancel};
}

bool Context::Cancelled() const { return state_->source.stop_requested(); }

std::stop_token Context::Token() const { return state_->source.get_token(); }

void Context::Wait() const {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  // The predicate is false throughout, so a spurious wakeup goes back to sleep and only the stop
  // request ends the wait.
  cv.wait(lock, Token(), [] { return false; });
}

bool Context::WaitFor(std::chrono::nanoseconds timeout) const {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  cv.wait_for(lock, Token(), timeout, [] { return false; });
  return Cancelled();
}

Context::Registration Context::OnCancel(std::function<void()> fn) const {
  // Deleting the callback unregisters it, and waits if fn is running on another thread at that
  // moment.
  auto* cb = new Callback(Token(), std::move(fn));
  return Registration(cb, [](void* p) { delete static_cast<Callback*>(p); });
}

}  // namespace orvane
