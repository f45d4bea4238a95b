#pragma once
// The flush timer on an Asio executor (the server's I/O context).
#include <asio/any_io_executor.hpp>

#include "server/flush_timer.h"

namespace orvane::server {

// Arm and Cancel may be called from any thread; the timer itself is touched only on the
// executor. `fire` runs there too, so it must not block.
std::unique_ptr<FlushTimer> NewAsioFlushTimer(asio::any_io_executor executor);

}  // namespace orvane::server
