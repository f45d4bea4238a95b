#pragma once
// The per-connection input queue. The handler appends motion, scrolling and actions; the
// worker sums motion and scrolling and applies the sums to the controller at most once per
// flush period, and before each action it applies what is pending, so actions keep their
// place behind earlier motion.
//
// Motion that finds the queue at rest (no tick pending, the last flush a period or more ago)
// is applied at once by the worker and starts a period; motion within the period waits for
// its end. So a move after a pause moves the pointer without waiting for a tick, and a
// stream is still applied at most once per period.
//
// The worker is not a thread: it runs as jobs posted to a pool, one job at a time per
// queue, only while there is work, and a job hands its thread back after a bounded batch
// of actions. The flush timer is armed only while motion is pending, so an idle connection
// costs neither a thread nor a wake-up. Motion that reaches an idle worker is summed at
// once by the handler itself (the worker's only work on it until the tick), so a stream of
// motion wakes no thread but the tick's.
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
using InputAction = std::function<void(input::Controller&)>;

struct QueueEntry {
  enum class Kind { Move, Scroll, Action };
  Kind kind = Kind::Action;
  double dx = 0;
  double dy = 0;
  InputAction action;
  std::size_t bytes = 0;  // what the action holds (its captures), for the queue's bound

  bool IsCoalescable() const { return kind != Kind::Action; }
};

// Where a queue's worker runs and when its ticks come. The runtime's runs the jobs within the
// connection's share of the worker pool, on the pool's timers and the steady clock; tests
// give one that runs the jobs and fires the timer when told, on a made-up clock.
class QueueHost {
 public:
  virtual ~QueueHost() = default;
  // Runs one worker job off the I/O threads.
  virtual void Post(std::function<void()> job) = 0;
  // Makes the flush timer, on first need.
  virtual std::unique_ptr<FlushTimer> NewTimer() = 0;
  // The clock the ticks are laid on.
  virtual std::chrono::steady_clock::time_point Now() const = 0;
};

class InputQueue : public std::enable_shared_from_this<InputQueue> {
 public:
  static constexpr std::size_t kCapacity = 128;
  // The queued actions hold at most about this many bytes: an action that would take them
  // beyond it waits as one does for room in a full queue (alone in the queue it goes in).
  static constexpr std::size_t kMaxActionBytes = std::size_t{64} << 10;
  static constexpr std::chrono::milliseconds kFlushPeriod{8};
  // A worker job runs at most this many actions, or actions for a flush period, before it
  // gives its thread back.
  static constexpr std::size_t kBatchActions = 32;

  // Creates the queue; its worker is live at once and ends when `ctx` is cancelled.
  static std::shared_ptr<InputQueue> New(const Context& ctx, std::shared_ptr<input::Controller> input,
                                         std::shared_ptr<QueueHost> host);
  ~InputQueue();

  // Never wait: under overload queued motion is merged into fewer commands, not dropped.
  void Move(double dx, double dy);
  void Scroll(double dx, double dy);

  // Holds the queue for a run of motion from the handler: each command is handled exactly
  // as Move() or Scroll() would handle it, with one lock round for the whole run. While it
  // is held the holder calls nothing else on the queue and does not wait; the worker waits
  // for it, so it is let go before anything else.
  class MotionRun {
   public:
    explicit MotionRun(InputQueue& q) : q_(q), lock_(q.mu_) {}
    void Move(double dx, double dy) { q_.EnqueueCoalescableLocked(QueueEntry::Kind::Move, dx, dy); }
    void Scroll(double dx, double dy) { q_.EnqueueCoalescableLocked(QueueEntry::Kind::Scroll, dx, dy); }

   private:
    InputQueue& q_;
    std::lock_guard<std::mutex> lock_;
  };

  // Appends an action (compacting away queued motion when the queue is full). Returns true
  // when the action was appended or dropped (context cancelled) at once. Returns false when
  // the queue is full of actions: the action is then appended as soon as the worker takes
  // a command, or dropped on cancellation, and `resume` is called (from another thread)
  // when either has happened. One such wait at a time; the caller is the only producer.
  // `bytes` is what the action holds beyond its entry; the queue is full for it also when
  // it would take the actions' bytes beyond kMaxActionBytes.
  bool Action(InputAction action, std::function<void()> resume, std::size_t bytes = 0);
  // The same without waiting: false, with `action` left as it was, when the queue is full
  // for it.
  bool TryAction(InputAction& action, std::size_t bytes = 0);

  // Runs once on the worker after its final flush, before it ends.
  void SetFinalAction(InputAction action);

  // When the coming tick falls (meaningful while TickArmed()): a handler that reads a stream
  // on a timer reads just before it, so the tick applies what was read.
  std::chrono::steady_clock::time_point NextTick() const;
  // Whether motion streams densely: a tick is coming and at least two motion commands wait
  // for it (more than one a period). A stream sparser than that gains nothing from being
  // read on the ticks' timer: most reads would find nothing.
  bool Streaming() const;
  // Whether a tick is coming.
  bool TickArmed() const;

  // Call after cancelling the context. Returns true when the worker has ended; otherwise
  // `onDone` is called (from another thread) once it has.
  bool Stop(std::function<void()> onDone);
  // Stop() for threads that may block.
  void StopAndWait();

  std::size_t Queued() const;

  InputQueue(const InputQueue&) = delete;
  InputQueue& operator=(const InputQueue&) = delete;

 private:
  InputQueue(const Context& ctx, std::shared_ptr<input::Controller> input, std::shared_ptr<QueueHost> host);

  // Motion taken from the queue (or handed over directly) and not yet applied.
  struct Pending {
    double moveDX = 0, moveDY = 0, scrollDX = 0, scrollDY = 0;
  };

  void EnqueueCoalescableLocked(QueueEntry::Kind kind, double dx, double dy);
  bool MergeOldestMotionLocked(QueueEntry& incoming);
  bool AppendLocked(QueueEntry& command);
  bool HasRoomLocked(const QueueEntry& command) const;
  bool AppendActionLocked(QueueEntry& command);
  void DropQueuedCoalescableLocked();
  void ScheduleLocked();
  void OnCancel();
  void OnTick();
  void Run();
  void TakeLocked(std::function<void()>& resume);
  void AddMotionLocked(QueueEntry::Kind kind, double dx, double dy);
  void MotionTakenLocked();
  static bool HasMotion(const Pending& motion);
  void Apply(const Pending& motion);
  void ArmLocked();
  std::chrono::steady_clock::time_point Now() const;

  const std::shared_ptr<input::Controller> input_;
  const Context ctx_;
  const std::shared_ptr<QueueHost> host_;

  mutable std::mutex mu_;
  std::deque<QueueEntry> ch_;
  std::size_t actionBytes_ = 0;  // the bytes of the actions in ch_
  bool cancelled_ = false;
  bool scheduled_ = false;  // a worker job is queued or running
  bool tickDue_ = false;
  bool flushNow_ = false;  // motion found the queue at rest: the worker applies it at once
  std::optional<std::chrono::steady_clock::time_point> lastFlush_;  // last motion applied
  bool timerArmed_ = false;
  bool motionSeen_ = false;  // motion applied since the last tick: the ticker keeps going
  std::size_t motionSinceTick_ = 0;  // motion commands that wait for the coming tick
  std::size_t takenSinceTick_ = 0;
  bool done_ = false;
  std::optional<QueueEntry> waiting_;  // the action of a producer waiting for room
  std::function<void()> resumeWaiter_;
  std::vector<std::function<void()>> doneWaiters_;

  // Summed by the worker as it takes motion, or by the handler for an idle worker; applied
  // by the worker only.
  Pending pending_;

  // Under mu_: the final action and the timer. Ticks lie on a grid of flush periods from the
  // last flush made at once (or the queue's creation), as a free-running ticker's would. The
  // timer is armed when motion arrives within a period and re-armed at each tick that had
  // motion since the previous one, so it runs while motion flows and stops one tick after
  // it ends.
  InputAction finalAction_;
  std::unique_ptr<FlushTimer> timer_;
  std::chrono::steady_clock::time_point nextTick_;

  Context::Registration cancelReg_{nullptr, [](void*) {}};
};

}  // namespace orvane::server
