#include "server/dispatch.h"

#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cinttypes>
#include <cstdarg>

#include "support/log.h"
#include "support/system.h"

namespace orvane::server {

bool verboseFromEnv(const std::optional<std::string>& value) { return value && *value == "1"; }

bool verboseInputLogs() {
  static const bool verbose = verboseFromEnv(sys::GetEnv("ORVANE_LOG_INPUT_EVENTS"));
  return verbose;
}

void logInputf(bool verbose, const char* format, ...) {
  if (!verbose) return;
  va_list args;
  va_start(args, format);
  char small[512];
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
    log::Line(std::string_view(small, static_cast<std::size_t>(n)));
  } else if (n >= 0) {
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, args);
    big.resize(static_cast<std::size_t>(n));
    log::Line(big);
  }
  va_end(args);
}

inputAction releaseHeldButtons(std::shared_ptr<HeldButtons> held) {
  return [held = std::move(held)](input::Controller& c) {
    for (const auto& b : held->names) c.ButtonUp(b);
    held->names.clear();
  };
}

namespace {

// Completes a use_awaitable handler from another thread: resumes it on its executor.
template <class Handler>
std::function<void()> resumer(Handler handler, asio::any_io_executor ex) {
  auto h = std::make_shared<Handler>(std::move(handler));
  return [h, ex] { asio::post(ex, [h] { std::move (*h)(); }); };
}

std::string modifierList(const std::vector<std::string>& mods) {
  std::string s = "[";
  for (std::size_t i = 0; i < mods.size(); ++i) {
    if (i) s += ' ';
    s += mods[i];
  }
  return s + "]";
}

}  // namespace

asio::awaitable<void> queueAction(inputDispatcher& q, inputAction action) {
  if (q.tryAction(action)) co_return;
  auto ex = co_await asio::this_coro::executor;
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [&q, &action, ex](auto handler) {
        auto resume = resumer(std::move(handler), ex);
        if (q.action(std::move(action), resume)) resume();
      },
      asio::use_awaitable);
}

asio::awaitable<void> waitStopped(inputDispatcher& q) {
  auto ex = co_await asio::this_coro::executor;
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [&q, ex](auto handler) {
        auto resume = resumer(std::move(handler), ex);
        if (q.stop(resume)) resume();
      },
      asio::use_awaitable);
}

namespace {

// The verbose input log line of each message, written before the message has its effect.
void logMessage(const DispatchConn& conn, const protocol::Message& m) {
  const std::string_view type = m.Type;
  if (type == "click") {
    const char* button = m.Button.c_str();
    if (m.Action == "down" || m.Action == "up" || m.Action == "double") {
      logInputf(true, "CLICK button=%s action=%s", button, m.Action.c_str());
    } else if (m.Count > 1) {
      logInputf(true, "CLICK button=%s count=%" PRId64, button, m.Count);
    } else {
      logInputf(true, "CLICK button=%s", button);
    }
  } else if (type == "ping") {
    logInputf(true, "PING from %s", conn.Peer().c_str());
  } else if (type == "key") {
    logInputf(true, "KEY key=%s", m.Key.c_str());
  } else if (type == "shortcut") {
    logInputf(true, "SHORTCUT modifiers=%s key=%s", modifierList(m.Modifiers).c_str(), m.Key.c_str());
  } else if (type == "laser") {
    logInputf(true, "LASER state=%s", m.State.c_str());
  } else if (type == "gyro") {
    if (m.Action == "calibrate") {
      logInputf(true, "GYRO calibrate");
    } else {
      logInputf(true, "GYRO pitch=%.3f yaw=%.3f", *m.Pitch, *m.Yaw);
    }
  }
}

}  // namespace

void logMotion(const protocol::Motion& motion) {
  logInputf(true, motion.scroll ? "SCROLL dx=%.3f dy=%.3f" : "MOVE dx=%.3f dy=%.3f", motion.x, motion.y);
}

// Not a coroutine: the actions' captures are plain copies made here. Validation has made
// sure the fields each branch uses are present.
Routed route(DispatchConn& conn, inputDispatcher& inputQueue, const protocol::Message& m) {
  const std::string_view type = m.Type;
  if (type == "move" || type == "scroll") {
    dispatchMotion(conn, inputQueue, {.scroll = type == "scroll", .x = *m.X, .y = *m.Y});
    return {};
  }
  if (conn.Verbose()) logMessage(conn, m);
  Routed r;
  if (type == "click") {
    std::shared_ptr<HeldButtons> held = conn.Held();
    std::string button = m.Button;
    if (m.Action == "down") {
      r.action = [held, button](input::Controller& c) {
        c.ButtonDown(button);
        held->names.insert(button);
      };
    } else if (m.Action == "up") {
      r.action = [held, button](input::Controller& c) {
        c.ButtonUp(button);
        held->names.erase(button);
      };
    } else if (m.Action == "double") {
      r.action = [held, button](input::Controller& c) {
        c.DoubleClick(button);
        held->names.erase(button);
      };
    } else if (m.Count > 1) {
      int64_t count = m.Count;
      r.action = [held, button, count](input::Controller& c) {
        c.ClickCount(button, count);
        held->names.erase(button);
      };
    } else {
      r.action = [held, button](input::Controller& c) {
        c.Click(button);
        held->names.erase(button);
      };
    }
  } else if (type == "ping") {
    r.pong = true;
  } else if (type == "key") {
    std::string key = m.Key;
    r.action = [key](input::Controller& c) { c.KeyTap(key); };
  } else if (type == "shortcut") {
    std::vector<std::string> mods = m.Modifiers;
    std::string key = m.Key;
    r.action = [mods, key](input::Controller& c) { c.Shortcut(mods, key); };
  } else if (type == "laser") {
    if (m.State == "on") {
      conn.Laser().Show();
    } else if (m.State == "off") {
      conn.Laser().Hide();
    }
  } else if (type == "gyro") {
    if (m.Action == "calibrate") {
      conn.Laser().Calibrate();
    } else {
      conn.Laser().Move(*m.Pitch, *m.Yaw);
    }
  }
  // "hello" and anything else: nothing.
  return r;
}

asio::awaitable<void> dispatch(DispatchConn& conn, inputDispatcher& inputQueue,
                               const std::string& clientAppCode, const protocol::Message& m) {
  co_await finishDispatch(conn, inputQueue, clientAppCode, route(conn, inputQueue, m));
}

asio::awaitable<void> finishDispatch(DispatchConn& conn, inputDispatcher& inputQueue,
                                     const std::string& clientAppCode, Routed r) {
  if (r.pong) {
    std::string pong = protocol::PongFor(clientAppCode, conn.HostOS());
    co_await conn.Write(pong);
  }
  if (r.action) co_await queueAction(inputQueue, std::move(r.action));
}

}  // namespace orvane::server
