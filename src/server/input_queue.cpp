#include "server/input_queue.h"

#include <algorithm>
#include <future>
#include <utility>

namespace orvane::server {

std::shared_ptr<InputQueue> InputQueue::New(const Context& ctx, std::shared_ptr<input::Controller> input,
                                            std::shared_ptr<QueueHost> host) {
  std::shared_ptr<InputQueue> q(new InputQueue(ctx, std::move(input), std::move(host)));
  std::weak_ptr<InputQueue> weak = q;
  q->cancelReg_ = ctx.OnCancel([weak] {
    if (auto self = weak.lock()) self->OnCancel();
  });
  return q;
}

InputQueue::InputQueue(const Context& ctx, std::shared_ptr<input::Controller> input,
                       std::shared_ptr<QueueHost> host)
    : input_(std::move(input)), ctx_(ctx), host_(std::move(host)) {
  nextTick_ = Now() + kFlushPeriod;
}

std::chrono::steady_clock::time_point InputQueue::Now() const {
  return host_->Now();
}

InputQueue::~InputQueue() = default;

void InputQueue::Move(double dx, double dy) { MotionRun(*this).Move(dx, dy); }

void InputQueue::Scroll(double dx, double dy) { MotionRun(*this).Scroll(dx, dy); }

// Appends when there is room; false when the queue is full. A cancelled queue swallows the
// command (true) without keeping it.
bool InputQueue::AppendLocked(QueueEntry& command) {
  if (cancelled_) return true;
  if (!HasRoomLocked(command)) return false;
  actionBytes_ += command.bytes;
  ch_.push_back(std::move(command));
  ScheduleLocked();
  return true;
}

bool InputQueue::HasRoomLocked(const QueueEntry& command) const {
  if (ch_.size() >= kCapacity) return false;
  return command.IsCoalescable() || actionBytes_ == 0 || actionBytes_ + command.bytes <= kMaxActionBytes;
}

void InputQueue::EnqueueCoalescableLocked(QueueEntry::Kind kind, double dx, double dy) {
  if (cancelled_) return;
  if (!scheduled_) {
    // The worker is idle, so the queue is empty and the worker would take the command at
    // once. What taking it does, adding its deltas to the pending sums, happens right here:
    // motion then costs no thread wake-up but the flush's.
    AddMotionLocked(kind, dx, dy);
    MotionTakenLocked();
    return;
  }
  QueueEntry command{kind, dx, dy, {}};
  if (AppendLocked(command)) return;
  // Full. Motion between two actions is summed by the worker in one go, so two commands of
  // one kind in such a run may become one without changing what is applied: the oldest such
  // command is added into the next one of its kind. With no such pair (every run holds at
  // most one command of each kind), the command is appended beyond the capacity; only a
  // run without one of its kind takes it, and only the last run grows, so that is at most
  // one Move and one Scroll more.
  if (!MergeOldestMotionLocked(command)) ch_.push_back(std::move(command));
}

// Looks through the queue, with `incoming` as the command after its tail, for the oldest
// motion that has a later command of its kind before the next action, and adds it into
// that one. False when there is none.
bool InputQueue::MergeOldestMotionLocked(QueueEntry& incoming) {
  // The first motion of each kind in the current run.
  std::optional<std::size_t> firstMove, firstScroll;
  const auto merge = [&](std::optional<std::size_t>& first, QueueEntry& into) {
    const QueueEntry& oldest = ch_[*first];
    into.dx += oldest.dx;
    into.dy += oldest.dy;
    ch_.erase(ch_.begin() + static_cast<std::ptrdiff_t>(*first));
  };
  for (std::size_t i = 0; i < ch_.size(); ++i) {
    QueueEntry& c = ch_[i];
    if (!c.IsCoalescable()) {
      firstMove.reset();
      firstScroll.reset();
      continue;
    }
    auto& first = c.kind == QueueEntry::Kind::Move ? firstMove : firstScroll;
    if (!first) {
      first = i;
      continue;
    }
    merge(first, c);
    ch_.push_back(std::move(incoming));
    return true;
  }
  auto& first = incoming.kind == QueueEntry::Kind::Move ? firstMove : firstScroll;
  if (!first) return false;
  merge(first, incoming);
  ch_.push_back(std::move(incoming));
  return true;
}

void InputQueue::DropQueuedCoalescableLocked() {
  ch_.erase(std::remove_if(ch_.begin(), ch_.end(),
                           [](const QueueEntry& c) { return c.IsCoalescable(); }),
            ch_.end());
}

// Appends an action, compacting queued motion away first when the queue is full by count
// (when only the action's bytes do not fit, compaction would not help).
bool InputQueue::AppendActionLocked(QueueEntry& command) {
  if (AppendLocked(command)) return true;
  if (ch_.size() < kCapacity) return false;
  DropQueuedCoalescableLocked();
  return AppendLocked(command);
}

bool InputQueue::TryAction(InputAction& action, std::size_t bytes) {
  QueueEntry command{QueueEntry::Kind::Action, 0, 0, std::move(action), bytes};
  std::lock_guard lock(mu_);
  if (AppendActionLocked(command)) return true;
  action = std::move(command.action);
  return false;
}

bool InputQueue::Action(InputAction action, std::function<void()> resume, std::size_t bytes) {
  QueueEntry command{QueueEntry::Kind::Action, 0, 0, std::move(action), bytes};
  std::lock_guard lock(mu_);
  if (AppendActionLocked(command)) return true;
  // Full of actions: the worker appends this one once it has taken enough of them.
  waiting_ = std::move(command);
  resumeWaiter_ = std::move(resume);
  return false;
}

void InputQueue::SetFinalAction(InputAction action) {
  std::lock_guard lock(mu_);
  finalAction_ = std::move(action);
}

std::chrono::steady_clock::time_point InputQueue::NextTick() const {
  std::lock_guard lock(mu_);
  return nextTick_;
}

bool InputQueue::Streaming() const {
  std::lock_guard lock(mu_);
  return timerArmed_ && !cancelled_ && motionSinceTick_ >= 2;
}

bool InputQueue::TickArmed() const {
  std::lock_guard lock(mu_);
  return timerArmed_ && !cancelled_;
}

bool InputQueue::Stop(std::function<void()> onDone) {
  std::lock_guard lock(mu_);
  if (done_) return true;
  doneWaiters_.push_back(std::move(onDone));
  return false;
}

void InputQueue::StopAndWait() {
  std::promise<void> ended;
  if (!Stop([&ended] { ended.set_value(); })) ended.get_future().wait();
}

std::size_t InputQueue::Queued() const {
  std::lock_guard lock(mu_);
  return ch_.size();
}

void InputQueue::ScheduleLocked() {
  if (scheduled_) return;
  scheduled_ = true;
  host_->Post([self = shared_from_this()] { self->Run(); });
}

void InputQueue::OnCancel() {
  std::function<void()> resume;
  {
    std::lock_guard lock(mu_);
    cancelled_ = true;
    // A producer waiting for room is released; its action is dropped.
    waiting_.reset();
    resume = std::move(resumeWaiter_);
    ScheduleLocked();
  }
  if (resume) resume();
}

void InputQueue::OnTick() {
  {
    std::lock_guard lock(mu_);
    timerArmed_ = false;
    if (cancelled_) return;
    // At most one tick is ever pending; one that comes while the worker is busy is not made
    // up later.
    tickDue_ = true;
    ScheduleLocked();
    motionSinceTick_ = 0;
    // Re-armed here rather than by the worker, so a worker that is slow to get to the tick
    // does not make the next one late.
    if (motionSeen_) {
      motionSeen_ = false;
      ArmLocked();
    }
  }
}

void InputQueue::Run() {
  // One batch per job: after kBatchActions actions, or actions that took a flush period in
  // all, the job posts itself again and hands its thread back, so queues whose actions block
  // for long (double clicks) take turns with the others on the pool.
  const auto batchStart = Now();
  std::size_t actionsRun = 0;
  for (;;) {
    QueueEntry action;
    bool haveAction = false;
    bool flush = false;
    bool idle = false;
    Pending due;  // the motion to apply now
    std::function<void()> resume;
    {
      std::lock_guard lock(mu_);
      if (cancelled_) break;
      if (actionsRun > 0 &&
          (actionsRun >= kBatchActions || Now() - batchStart >= kFlushPeriod)) {
        host_->Post([self = shared_from_this()] { self->Run(); });
        return;
      }
      // Queued commands before a due tick (either may go first), so the tick applies the
      // motion that came before it; a queue that never empties still gets its tick.
      const auto mayTake = [this] { return !ch_.empty() && !(tickDue_ && takenSinceTick_ >= kCapacity); };
      // Motion at the head is taken and summed in one go, as taking it command by command
      // would, without a lock round per command.
      bool motion = false;
      while (mayTake() && ch_.front().IsCoalescable()) {
        AddMotionLocked(ch_.front().kind, ch_.front().dx, ch_.front().dy);
        TakeLocked(resume);
        motion = true;
      }
      if (motion) MotionTakenLocked();
      // The sums leave with the action or the flush they are applied for, under the same
      // lock, so no motion that came later can slip in before the action.
      if (mayTake()) {  // an action
        action = std::move(ch_.front());
        TakeLocked(resume);
        haveAction = true;
        due = std::exchange(pending_, {});
        flushNow_ = false;  // the action applies the motion that was due at once
      } else if (tickDue_ || flushNow_) {
        if (tickDue_) {
          tickDue_ = false;
          takenSinceTick_ = 0;
        }
        flush = true;
        due = std::exchange(pending_, {});
        const auto now = Now();
        if (HasMotion(due)) lastFlush_ = now;
        if (std::exchange(flushNow_, false)) {
          // A flush at once starts a period: what follows within it waits for its end.
          nextTick_ = now + kFlushPeriod;
          ArmLocked();
        }
      } else {
        // Nothing queued, or only motion that is now summed: the worker goes idle, and motion
        // that comes next is summed by the handler itself. Looking again instead would have
        // the worker chase a streaming handler line by line, a lock round each.
        scheduled_ = false;
        idle = true;
      }
    }
    if (resume) resume();
    if (idle) return;
    if (flush || haveAction) Apply(due);
    if (haveAction && action.action) {
      action.action(*input_);
      ++actionsRun;
    }
  }

  // Cancelled. Motion queued ahead of any action is taken too, as a worker that had not yet
  // noticed the cancellation would have; then a last flush and the final action. Whatever
  // else is queued is abandoned.
  Pending last;
  {
    std::lock_guard lock(mu_);
    while (!ch_.empty() && ch_.front().IsCoalescable()) {
      AddMotionLocked(ch_.front().kind, ch_.front().dx, ch_.front().dy);
      ch_.pop_front();
    }
    last = std::exchange(pending_, {});
  }
  Apply(last);
  InputAction final;
  {
    std::lock_guard lock(mu_);
    final = std::move(finalAction_);
  }
  if (final) final(*input_);
  std::vector<std::function<void()>> waiters;
  {
    std::lock_guard lock(mu_);
    if (timer_) timer_->Cancel();
    done_ = true;
    waiters = std::move(doneWaiters_);
  }
  for (auto& w : waiters) w();
}

void InputQueue::AddMotionLocked(QueueEntry::Kind kind, double dx, double dy) {
  if (kind == QueueEntry::Kind::Move) {
    pending_.moveDX += dx;
    pending_.moveDY += dy;
  } else {
    pending_.scrollDX += dx;
    pending_.scrollDY += dy;
  }
}

// Motion was just added to the pending sums. It is applied at once when the ticker is at
// rest and the last flush is a period or more ago; otherwise at the next tick.
void InputQueue::MotionTakenLocked() {
  if (!timerArmed_ && (!lastFlush_ || Now() - *lastFlush_ >= kFlushPeriod)) {
    flushNow_ = true;
    ScheduleLocked();
    return;
  }
  motionSeen_ = true;
  ++motionSinceTick_;
  ArmLocked();
}

// Removes the head, which the worker has just taken. A producer waiting for room gets its
// action appended once there is room; `resume` is set to wake it once the lock is let go.
void InputQueue::TakeLocked(std::function<void()>& resume) {
  actionBytes_ -= ch_.front().bytes;
  ch_.pop_front();
  if (tickDue_) ++takenSinceTick_;
  if (waiting_ && HasRoomLocked(*waiting_)) {
    actionBytes_ += waiting_->bytes;
    ch_.push_back(std::move(*waiting_));
    waiting_.reset();
    resume = std::move(resumeWaiter_);
  }
}

void InputQueue::ArmLocked() {
  if (timerArmed_ || cancelled_) return;
  timerArmed_ = true;
  if (!timer_) timer_ = host_->NewTimer();
  auto t = Now();
  if (nextTick_ <= t) {
    // Skip the grid points that passed while nothing was pending.
    nextTick_ += ((t - nextTick_) / kFlushPeriod + 1) * kFlushPeriod;
  }
  std::weak_ptr<InputQueue> weak = weak_from_this();
  timer_->Arm(nextTick_ - t, [weak] {
    if (auto self = weak.lock()) self->OnTick();
  });
}

bool InputQueue::HasMotion(const Pending& p) {
  return p.moveDX != 0 || p.moveDY != 0 || p.scrollDX != 0 || p.scrollDY != 0;
}

// Pending motion first, then scrolling. Plain comparisons: -0 counts as nothing pending, a
// NaN sum as pending.
void InputQueue::Apply(const Pending& p) {
  if (p.moveDX != 0 || p.moveDY != 0) input_->Move(p.moveDX, p.moveDY);
  if (p.scrollDX != 0 || p.scrollDY != 0) input_->Scroll(p.scrollDX, p.scrollDY);
}

}  // namespace orvane::server
