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

// A connection's socket while the ticks read it on the pool instead of the I/O thread. Where
// the I/O thread's event loop wakes for every packet of a socket it watches, even with no
// read waiting (epoll), the socket leaves that loop for the time; where it wakes only for
// reads asked for (IOCP), the socket stays. Take and GiveBack run on the I/O thread; between
// them nothing but ReadNow touches the socket.
class ParkedSocket {
 public:
  // False when the socket could not be taken: it stays with the I/O thread.
  bool Take(asio::ip::tcp::socket& socket);
  // Hands it back to the event loop, or closes it when that loop is going away.
  void GiveBack(asio::ip::tcp::socket& socket);
  void Close();
  // Reads what has come, without waiting: the bytes read; 0 with asio::error::would_block
  // when nothing has, 0 with asio::error::eof at the end of the stream.
  std::size_t ReadNow(asio::ip::tcp::socket& socket, char* to, std::size_t room, std::error_code& ec);

 private:
  std::intptr_t handle_ = -1;  // the socket, where it left the event loop
  bool v6_ = false;
};

}  // namespace orvane::server::platform
