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
  if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

bool ParkedSocket::Take(asio::ip::tcp::socket& socket) {
  std::error_code ec;
  const bool v6 = socket.local_endpoint(ec).protocol() == asio::ip::tcp::v6();
  if (ec) return false;
  const int fd = socket.release(ec);
  if (ec) return false;
  handle_ = fd;
  v6_ = v6;
  return true;
}

void ParkedSocket::GiveBack(asio::ip::tcp::socket& socket) {
  if (handle_ < 0) return;
  std::error_code ec;
  socket.assign(v6_ ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), static_cast<int>(handle_), ec);
  if (ec) ::close(static_cast<int>(handle_));  // the connection then ends as on a closed socket
  handle_ = -1;
}

void ParkedSocket::Close() {
  if (handle_ < 0) return;
  ::close(static_cast<int>(handle_));
  handle_ = -1;
}

std::size_t ParkedSocket::ReadNow(asio::ip::tcp::socket&, char* to, std::size_t room, std::error_code& ec) {
  ec.clear();
  if (handle_ < 0) {
    ec = asio::error::bad_descriptor;
    return 0;
  }
  for (;;) {
    const ssize_t n = ::recv(static_cast<int>(handle_), to, room, MSG_DONTWAIT);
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
