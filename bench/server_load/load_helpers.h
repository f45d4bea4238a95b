#pragma once
// Pieces the server load bench and the streaming profile driver share: a controller that
// only counts its motion calls, and blocking socket writes and line counting.
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "input/controller.h"

namespace orvane::bench {

class NullController : public input::Controller {
 public:
  void Move(double, double) override { ++calls; }
  void Scroll(double, double) override { ++calls; }
  void Click(input::MouseButton) override {}
  void DoubleClick(input::MouseButton) override {}
  input::ButtonGeneration ButtonDown(input::MouseButton) override { return 0; }
  void ButtonUp(input::MouseButton) override {}
  void ReleaseIfLast(input::MouseButton, input::ButtonGeneration) override {}
  void ClickCount(input::MouseButton, int64_t) override {}
  void KeyTap(const std::string&) override {}
  void Shortcut(const std::vector<std::string>&, const std::string&) override {}
  std::atomic<int64_t> calls{0};
};

inline bool SendAll(int fd, const std::string& s) {
  for (size_t off = 0; off < s.size();) {
    ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

// Reads until `lines` line feeds have arrived.
inline bool ReadLines(int fd, int lines) {
  char buf[4096];
  while (lines > 0) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    lines -= static_cast<int>(std::count(buf, buf + n, '\n'));
  }
  return true;
}

}  // namespace orvane::bench
