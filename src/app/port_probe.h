#pragma once
#include <cstdint>

namespace orvane::app {

// Whether something accepts a TCP connection on 127.0.0.1 at `port` within 300 ms. The
// connection is closed at once. A port outside 1..65535 cannot be connected to: false.
bool IsPortOpen(int64_t port);

}  // namespace orvane::app
