#pragma once
// What differs between the operating systems for the server, one definition per platform.
#include <cstdint>
#include <string_view>

namespace orvane::server::platform {

// The host operating system named in welcome, connected and pong lines.
extern const std::string_view kHostOS;

// Whether the listener sets SO_REUSEADDR. POSIX needs it to listen again while old
// connections sit in TIME_WAIT; on Windows it would let another socket take the port.
extern const bool kReuseAddress;

// Held while a flush timer is armed: where the system's default timer resolution is too
// coarse for the flush period, the process asks for a finer one only while it needs it.
void FineTimerAcquire();
void FineTimerRelease();

// Keeps a socket (its native handle) from every child process the program starts, so a
// folder browser opened from the menu never holds the port or a phone's connection.
void KeepFromChildren(std::uintptr_t socket);

}  // namespace orvane::server::platform
