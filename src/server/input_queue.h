#pragma once
// The per-connection input queue. The handler appends motion, scrolling and actions; the
// worker sums motion and scrolling and applies the sums to the controller at most once per
// flush period, and before each action it applies what is pending, so actions keep their
// place behind earlier motion.
//
// The worker is not a thread: it runs as jobs posted to a pool, one job at a time per
// queue, only while there is work. The flush timer is armed only while motion is pending,
// so an idle connection costs neither a thread nor a wake-up. Motion that reaches an idle
// worker is summed at once by the handler itself (the worker's only work on it until the
// tick), so a stream of motion wakes no thread but the tick's.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "input/controller.h"
#include "server/flush_timer.h"
#include "support/context.h"

namespace orvane::server {

// An operation run on the worker with the shared controller.
using inputAction = std::function<void(input::Controller&)>;

struct inputCommand {
  enum class Kind { Move, Scroll, Action };
  Kind kind = Kind::Action;
  double dx = 0;
  double dy = 0;
  inputAction action;

  bool isCoalescable() const { return kind != Kind::Action; }
};

class inputDispatcher : public std::enable_shared_from_this<inputDispatcher> {
 public:
  static constexpr std::size_t kCapacity = 128;
  static constexpr std::chrono::milliseconds kFlushPeriod{8};

  struct Env {
    // Runs one worker job off the I/O threads.
    std::function<void(std::function<void()>)> post;
    // Makes the flush timer, on first need.
    FlushTimerFactory newTimer;
    // The clock the ticks are laid on; steady_clock when empty.
    std::function<std::chrono::steady_clock::time_point()> now;
  };

  // Creates the queue; its worker is live at once and ends when `ctx` is cancelled.
  static std::shared_ptr<inputDispatcher> newInputDispatcher(
      const Context& ctx, std::shared_ptr<input::Controller> input, Env env);
  ~inputDispatcher();

  // Never wait: under overload the oldest queued motion gives way to the newest.
  void move(double dx, double dy);
  void scroll(double dx, double dy);

  // Holds the queue for a run of motion from the handler: each command is handled exactly
  // as move() or scroll() would handle it, with one lock round for the whole run. While it
  // is held the holder calls nothing else on the queue and does not wait; the worker waits
  // for it, so it is let go before anything else.
  class MotionRun {
   public:
    explicit MotionRun(inputDispatcher& q) : q_(q), lock_(q.mu_) {}
    void move(double dx, double dy) { q_.enqueueCoalescableLocked(inputCommand::Kind::Move, dx, dy); }
    void scroll(double dx, double dy) { q_.enqueueCoalescableLocked(inputCommand::Kind::Scroll, dx, dy); }

   private:
    inputDispatcher& q_;
    std::lock_guard<std::mutex> lock_;
  };

  // Appends an action (compacting away queued motion when the queue is full). Returns true
  // when the action was appended or dropped (context cancelled) at once. Returns false when
  // the queue is full of actions: the action is then appended as soon as the worker takes
  // a command, or dropped on cancellation, and `resume` is called (from another thread)
  // when either has happened. One such wait at a time; the caller is the only producer.
  bool action(inputAction action, std::function<void()> resume);
  // The same without waiting: false, with `action` left as it was, when the queue is full
  // of actions.
  bool tryAction(inputAction& action);

  // Runs once on the worker after its final flush, before it ends.
  void setFinalAction(inputAction action);

  // Call after cancelling the context. Returns true when the worker has ended; otherwise
  // `onDone` is called (from another thread) once it has.
  bool stop(std::function<void()> onDone);
  // stop() for threads that may block.
  void stopAndWait();

  std::size_t queued() const;

  inputDispatcher(const inputDispatcher&) = delete;
  inputDispatcher& operator=(const inputDispatcher&) = delete;

 private:
  inputDispatcher(const Context& ctx, std::shared_ptr<input::Controller> input, Env env);

  // Motion taken from the queue (or handed over directly) and not yet applied.
  struct Pending {
    double moveDX = 0, moveDY = 0, scrollDX = 0, scrollDY = 0;
  };

  void enqueueCoalescableLocked(inputCommand::Kind kind, double dx, double dy);
  bool appendLocked(inputCommand& command);
  void dropQueuedCoalescableLocked();
  void scheduleLocked();
  void onCancel();
  void onTick();
  void run();
  void takeLocked(std::function<void()>& resume);
  void addMotionLocked(inputCommand::Kind kind, double dx, double dy);
  void noteMotionLocked();
  void apply(const Pending& motion);
  void armLocked();
  std::chrono::steady_clock::time_point now() const;

  const std::shared_ptr<input::Controller> input_;
  const Context ctx_;
  const Env env_;

  mutable std::mutex mu_;
  std::deque<inputCommand> ch_;
  bool cancelled_ = false;
  bool scheduled_ = false;  // a worker job is queued or running
  bool tickDue_ = false;
  bool timerArmed_ = false;
  bool motionSeen_ = false;  // motion applied since the last tick: the ticker keeps going
  std::size_t takenSinceTick_ = 0;
  bool done_ = false;
  std::optional<inputCommand> waiting_;  // the action of a producer waiting for room
  std::function<void()> resumeWaiter_;
  std::vector<std::function<void()>> doneWaiters_;

  // Summed by the worker as it takes motion, or by the handler for an idle worker; applied
  // by the worker only.
  Pending pending_;

  // Under mu_: the final action and the timer. Ticks lie on a grid of flush periods from the
  // queue's creation, as a free-running ticker's would. The timer is armed when motion
  // arrives and re-armed at each tick that had motion since the previous one, so it runs
  // while motion flows and stops one tick after it ends.
  inputAction finalAction_;
  std::unique_ptr<FlushTimer> timer_;
  std::chrono::steady_clock::time_point nextTick_;

  Context::Registration cancelReg_{nullptr, [](void*) {}};
};

}  // namespace orvane::server
