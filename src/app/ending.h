#pragma once
// Ending the process when the usual teardown cannot be waited for: the desktop session went
// away under the program (a thread may be stuck inside the X library for good), or a quit
// did not finish in time. What can still say goodbye does so within a bound (the
// advertisement's goodbye, the listener closed), then the process ends without running
// destructors or exit handlers, which could wait for a thread that never returns. A copy is
// a handle to the same state.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace orvane::app {

class Ending {
 public:
  // `exitNow` ends the process with the status given and does not return (tests record it).
  explicit Ending(std::function<void(int status)> exitNow);

  // What runs before the end; empty for nothing. Replaced when what it uses goes away.
  void SetGoodbye(std::function<void()> goodbye);

  // The first call logs `why`, runs the goodbye on a thread of its own, waits for it at most
  // `limit`, then calls exitNow(status). Every later call returns at once.
  void EndNow(const std::string& why, int status, std::chrono::milliseconds limit);

  // From now on the process ends within `limit` whatever its threads do: if it still runs
  // then, EndNow ends it with status 0. The first call counts.
  void Deadline(std::chrono::milliseconds limit);

  // For tests: whether EndNow has begun.
  bool Began() const;

  struct State;

 private:
  explicit Ending(std::shared_ptr<State> s) : s_(std::move(s)) {}
  std::shared_ptr<State> s_;
};

// How long the goodbye may take, and a quit from its signal to the process's end.
inline constexpr std::chrono::milliseconds kGoodbyeLimit{1000};
inline constexpr std::chrono::milliseconds kQuitLimit{1500};
// Once the tray's loop has ended after a Quit from the menu: the teardown's bound.
inline constexpr std::chrono::milliseconds kTeardownLimit{5000};

}  // namespace orvane::app
