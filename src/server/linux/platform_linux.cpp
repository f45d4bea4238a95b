#include "server/platform.h"

#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace orvane::server::platform {

const std::string_view kHostOS = "linux";
const bool kReuseAddress = true;

// Timers are precise to well under a millisecond already.
void FineTimerAcquire() {}
void FineTimerRelease() {}

void GiveMemoryBack() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

void KeepFromChildren(std::uintptr_t socket) {
  const int fd = static_cast<int>(socket);
  const int flags = fcntl(fd, F_GETFD);
  // F_SETFD replaces all descriptor flags, so the present ones are read first and kept.
  if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

std::intptr_t Unwatch(asio::ip::tcp::socket& socket) {
  std::error_code ec;
  const int fd = socket.release(ec);
  return ec ? -1 : fd;
}

void Rewatch(asio::ip::tcp::socket& socket, std::intptr_t handle) {
  if (handle < 0) return;
  sockaddr_storage local{};
  socklen_t size = sizeof local;
  std::error_code ec;
  if (::getsockname(static_cast<int>(handle), reinterpret_cast<sockaddr*>(&local), &size) != 0) {
    ec = std::error_code(errno, asio::error::get_system_category());
  } else {
    socket.assign(local.ss_family == AF_INET6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), static_cast<int>(handle), ec);
  }
  if (ec) ::close(static_cast<int>(handle));  // the connection then ends as on a closed socket
}

void CloseUnwatched(std::intptr_t handle) {
  if (handle >= 0) ::close(static_cast<int>(handle));
}

std::size_t ReadNow(asio::ip::tcp::socket& socket, std::intptr_t handle, char* to, std::size_t room,
                    std::error_code& ec) {
  ec.clear();
  const int fd = handle >= 0 ? static_cast<int>(handle) : socket.native_handle();
  for (;;) {
    const ssize_t n = ::recv(fd, to, room, MSG_DONTWAIT);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0) {
      ec = asio::error::eof;
      return 0;
    }
    if (errno == EINTR) continue;
    ec = errno == EAGAIN || errno == EWOULDBLOCK ? std::error_code(asio::error::would_block)
                                                 : std::error_code(errno, asio::error::get_system_category());
    return 0;
  }
}

}  // namespace orvane::server::platform
