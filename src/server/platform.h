#pragma once
// What differs between the operating systems for the server, one definition per platform.
#include <asio/ip/tcp.hpp>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>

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

// Hands the memory the heap keeps free back to the system, after a burst of connections
// has ended (the heap would otherwise keep it for reuse).
void GiveMemoryBack();

// A connection's socket while its reader reads a stream on a timer instead of waiting for
// the socket to become readable. Where the I/O thread's event loop wakes at every packet of
// a socket it watches, even with no read waiting (epoll), the socket leaves that loop
// meanwhile; where the loop wakes only for the reads asked for (IOCP), it stays. All of it
// runs on the I/O thread, the only one that touches the socket.
//
// Takes the socket out of the loop: the handle to read it through, or -1 where it stays
// (it is then read as it is).
std::intptr_t Unwatch(asio::ip::tcp::socket& socket);
// Hands an unwatched socket back to the loop, or closes it when the loop cannot take it.
void Rewatch(asio::ip::tcp::socket& socket, std::intptr_t handle);
// Closes an unwatched socket (its connection going away without taking it back).
void CloseUnwatched(std::intptr_t handle);
// Reads what has come, without waiting, from `socket` or, when not -1, the unwatched
// `handle`: the bytes read; 0 with asio::error::would_block when nothing has, 0 with
// asio::error::eof at the end of the stream.
std::size_t ReadNow(asio::ip::tcp::socket& socket, std::intptr_t handle, char* to, std::size_t room,
                    std::error_code& ec);

}  // namespace orvane::server::platform
