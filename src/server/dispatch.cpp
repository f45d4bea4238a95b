/*
 * Handles a command with two visitors over its variant: Describer builds the log line, Router
 * brings about the effect. Router passes motion and laser commands on at once, but returns button
 * and key operations as a closure, which is left to be queued with QueueAction. The button
 * closures share one HeldButtons record, which the action from ReleaseHeldButtons works through
 * and empties. QueueAction and WaitStopped turn the queue's callbacks into coroutine suspensions,
 * with Resumer bringing the coroutine back to its own executor.
 */
#include "server/dispatch.h"

#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cinttypes>

#include "support/log.h"
#include "support/system.h"

namespace orvane::server {

using namespace protocol;

bool VerboseFromEnv(const std::optional<std::string>& value) { return value && *value == "1"; }

// The action shares ownership of the record, so it can run after the connection has let go of its
// own pointer. Each button goes to the controller with the generation stored at its press, which
// is how a newer press by someone else is told apart.
InputAction ReleaseHeldButtons(std::shared_ptr<HeldButtons> held) {
  return [held = std::move(held)](input::Controller& c) {
    for (const auto& [button, pressed] : held->buttons) c.ReleaseIfLast(button, pressed);
    held->buttons.clear();
  };
}

namespace {

// Texts from the phone are appended whole: a NUL byte inside them is kept.
class Describer {
 public:
  // Keeps only a view, so the peer's text must outlive the visit.
  explicit Describer(std::string_view peer) : peer_(peer) {}

  std::string operator()(const Move& m) const { return log::Format("MOVE dx=%.3f dy=%.3f", m.x, m.y); }
  std::string operator()(const Scroll& s) const { return log::Format("SCROLL dx=%.3f dy=%.3f", s.x, s.y); }
  std::string operator()(const Click& c) const {
    std::string line = "CLICK button=";
    line += input::ButtonName(c.button);
    switch (c.kind) {
      case ClickKind::Down:
        return line + " action=down";
      case ClickKind::Up:
        return line + " action=up";
      case ClickKind::Double:
        return line + " action=double";
      case ClickKind::Click:
        break;
    }
    // A count of 3 appends " count=3"; a plain single click shows no count. The other kinds have
    // returned above, so their count is never logged.
    if (c.count > 1) line += log::Format(" count=%" PRId64, c.count);
    return line;
  }
  std::string operator()(const Key& k) const { return "KEY key=" + log::PeerText(k.key); }
  std::string operator()(const Shortcut& s) const {
    std::string modifiers;
    // Stops joining once the text is longer than kPeerTextMax, so a long list from the phone is
    // not copied whole just for a log line. The check comes before each append, so the last
    // modifier added may overshoot.
    for (std::size_t i = 0; i < s.modifiers.size() && modifiers.size() <= log::kPeerTextMax; ++i) {
      if (i) modifiers += ' ';
      modifiers += s.modifiers[i];
    }
    return "SHORTCUT modifiers=[" + log::PeerText(modifiers) + "] key=" + log::PeerText(s.key);
  }
  std::string operator()(const Laser& l) const {
    switch (l.state) {
      case LaserState::On:
        return "LASER state=on";
      case LaserState::Off:
        return "LASER state=off";
      case LaserState::None:
        break;
    }
    return "LASER state=";
  }
  std::string operator()(const Gyro& g) const {
    if (g.calibrate) return "GYRO calibrate";
    return log::Format("GYRO pitch=%.3f yaw=%.3f", g.pitch, g.yaw);
  }
  std::string operator()(const Ping&) const { return "PING from " + std::string(peer_); }
  std::string operator()(const Hello&) const { return {}; }
  std::string operator()(const Probe&) const { return {}; }

 private:
  std::string_view peer_;
};

// Not a coroutine: the actions' captures are plain values made here.
class Router {
 public:
  // Holds references only, so a Router must not outlive the call to Route that made it.
  Router(InputQueue& queue, const std::shared_ptr<HeldButtons>& held, const laser::CommandSink& laser)
      : queue_(queue), held_(held), laser_(laser) {}

  // The empty Routed has no action, which tells the caller that nothing is left to queue.
  Routed operator()(const Move& m) const {
    QueueMotion(queue_, Motion{m});
    return {};
  }
  Routed operator()(const Scroll& s) const {
    QueueMotion(queue_, Motion{s});
    return {};
  }
  Routed operator()(const Click& c) const {
    const input::MouseButton button = c.button;
    const int64_t count = c.count;
    // The closures run later on the queue's worker, so they need a shared_ptr of their own: held_
    // is merely a reference to the caller's.
    std::shared_ptr<HeldButtons> held = held_;
    switch (c.kind) {
      case ClickKind::Down:
        return Queue([held, button](input::Controller& ctl) {
          // A repeated press overwrites the stored generation, so the final release goes by the
          // latest one.
          held->buttons[button] = ctl.ButtonDown(button);
        });
      case ClickKind::Up:
        return Queue([held, button](input::Controller& ctl) {
          ctl.ButtonUp(button);
          held->buttons.erase(button);
        });
      case ClickKind::Double:
        return Queue([held, button](input::Controller& ctl) {
          ctl.DoubleClick(button);
          // A full click ends with the button up, so an earlier Down of it must not be released
          // again at the end.
          held->buttons.erase(button);
        });
      case ClickKind::Click:
        break;
    }
    // A count of 1, zero or below falls through to the single click.
    if (count > 1) {
      return Queue([held, button, count](input::Controller& ctl) {
        ctl.ClickCount(button, count);
        held->buttons.erase(button);
      });
    }
    return Queue([held, button](input::Controller& ctl) {
      ctl.Click(button);
      held->buttons.erase(button);
    });
  }
  // The texts move into the action: a waiting shortcut is held once, not twice.
  Routed operator()(Key&& k) const {
    // Measured before the move below, which leaves the string's content unspecified. A key of 5
    // characters counts as sizeof(std::string) + 5.
    const std::size_t bytes = TextBytes(k.key);
    Routed routed = Queue([key = std::move(k.key)](input::Controller& ctl) { ctl.KeyTap(key); });
    routed.bytes = bytes;
    return routed;
  }
  Routed operator()(Shortcut&& s) const {
    std::size_t bytes = TextBytes(s.key);
    for (const auto& m : s.modifiers) bytes += TextBytes(m);
    Routed routed = Queue(
        [mods = std::move(s.modifiers), key = std::move(s.key)](input::Controller& ctl) { ctl.Shortcut(mods, key); });
    routed.bytes = bytes;
    return routed;
  }
  Routed operator()(const Laser& l) const {
    // LaserState::None matches neither test and sends nothing.
    if (l.state == LaserState::On) laser_(laser::Show{});
    if (l.state == LaserState::Off) laser_(laser::Hide{});
    return {};
  }
  Routed operator()(const Gyro& g) const {
    // Calibration wins: any pitch and yaw in the same command are ignored.
    if (g.calibrate) {
      laser_(laser::Calibrate{});
    } else {
      laser_(laser::Move{g.pitch, g.yaw});
    }
    return {};
  }
  Routed operator()(const Ping&) const { return {}; }
  Routed operator()(const Hello&) const { return {}; }
  Routed operator()(const Probe&) const { return {}; }

 private:
  static Routed Queue(InputAction action) { return {.action = std::move(action)}; }
  // A copy of the text in a capture: the string and its characters.
  static std::size_t TextBytes(const std::string& text) { return sizeof(std::string) + text.size(); }

  InputQueue& queue_;
  const std::shared_ptr<HeldButtons>& held_;
  const laser::CommandSink& laser_;
};

// Completes a use_awaitable handler from another thread: resumes it on its executor.
template <class Handler>
std::function<void()> Resumer(Handler handler, asio::any_io_executor ex) {
  // std::function needs a copyable callable and the handler can only be moved, so the copies share
  // it through a pointer.
  auto h = std::make_shared<Handler>(std::move(handler));
  // Invoking the handler consumes it, so the function may be called only once. Posting keeps the
  // coroutine from continuing on the queue's worker thread, or inside the call that resumes it.
  return [h, ex] { asio::post(ex, [h] { std::move (*h)(); }); };
}

}  // namespace

std::string Describe(const Command& command, std::string_view peer) {
  return std::visit(Describer(peer), command);
}

// The peer is left empty because neither kind of motion prints it.
std::string Describe(const Motion& motion) { return std::visit(Describer({}), motion); }

Routed Route(Command&& command, InputQueue& queue, const std::shared_ptr<HeldButtons>& held,
             const laser::CommandSink& laser) {
  // Passed as an rvalue so that Key and Shortcut reach the overloads that move their texts out.
  return std::visit(Router(queue, held, laser), std::move(command));
}

asio::awaitable<void> QueueAction(InputQueue& queue, InputAction action, std::size_t bytes) {
  // The common case, without suspending. On failure TryAction puts the action back, so the same
  // one can be offered again below.
  if (queue.TryAction(action, bytes)) co_return;
  auto ex = co_await asio::this_coro::executor;
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [&queue, &action, bytes, ex](auto handler) {
        auto resume = Resumer(std::move(handler), ex);
        // The worker may have made room since the first try. Action then returns true and does not
        // keep `resume`, so it has to be called here or the coroutine would never wake. On false
        // the queue calls it, either once the action is in or on cancellation, which drops the
        // action; returning from the wait is thus no proof that the action was queued.
        if (queue.Action(std::move(action), resume, bytes)) resume();
      },
      asio::use_awaitable);
}

asio::awaitable<void> WaitStopped(InputQueue& queue) {
  auto ex = co_await asio::this_coro::executor;
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [&queue, ex](auto handler) {
        auto resume = Resumer(std::move(handler), ex);
        // True means the worker had already ended and the callback was not stored, so it is called
        // here.
        if (queue.Stop(resume)) resume();
      },
      asio::use_awaitable);
}

}  // namespace orvane::server
