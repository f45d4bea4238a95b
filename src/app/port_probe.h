#pragma once
#include <cstdint>
#include <string>

namespace orvane::app {

// Whether something accepts a TCP connection on 127.0.0.1 at `port` within 300 ms. The
// connection is closed at once. A port outside 1..65535 cannot be connected to: false.
bool IsPortOpen(int64_t port);

}  // namespace orvane::app

namespace orvane::app {

// Whether what answers on 127.0.0.1 at `port` greets as this program's server does (its
// welcome line), within a second.
bool GreetsLikeThisProgram(int64_t port);

// The process listening on TCP `port` as "NAME (pid N)", where the system tells (on Linux
// only for processes the user may look into); empty otherwise. One implementation per OS.
std::string ListeningProcess(int64_t port);

}  // namespace orvane::app
