#pragma once
// The flush timer on the worker pool: a tick wakes one pool thread, which then runs the
// queue's flush itself, and never the I/O thread.
#include <memory>

#include "server/flush_timer.h"
#include "server/input_queue.h"
#include "server/worker_pool.h"

namespace orvane::server {

// Arm and Cancel may be called from any thread; `fire` runs on a pool thread and must not
// block. The timer may outlive the pool: once the pool has gone it never fires.
std::unique_ptr<FlushTimer> NewPoolFlushTimer(std::shared_ptr<WorkerPool::TimerHost> timers);

// A queue's host on the pool: jobs posted to it, its timers, the steady clock.
std::shared_ptr<QueueHost> NewPoolQueueHost(std::shared_ptr<WorkerPool> pool);

}  // namespace orvane::server
