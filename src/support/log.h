#pragma once
// The process-wide logger. Each line is "YYYY/MM/DD HH:MM:SS message" in local time and is
// written whole to every output, so lines from several threads never interleave. Until
// redirected it writes to standard error.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::log {

// An output takes one finished line (prefix, message and the trailing line feed) and
// reports whether the write succeeded. A failed write to one output never keeps the line
// from the others.
using Output = std::function<bool(std::string_view line)>;

// Writes one message as a line.
void Line(std::string_view message);
// printf-style formatting ("%s", "%d", ...), then Line.
void Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replaces the outputs (standard error by default).
void SetOutputs(std::vector<Output> outputs);
Output StderrOutput();
Output StdoutOutput();
// Appends to an open file descriptor (the log file); never closes it.
Output FdOutput(int fd);
// Appends to an open log file holding `size` bytes. Once the writes have taken it past
// `limit`, the next write first closes it and takes the descriptor `reopen` gives: the
// caller sets the file aside and opens a fresh one (-1 when it cannot; the write after
// asks again). The size is counted, not asked of the system, so a write costs what it did.
Output RotatingFdOutput(int fd, uint64_t size, uint64_t limit, std::function<int()> reopen);

// Text from a peer as it may stand in a log line: control characters escaped (a line feed as
// "\n", other control bytes as "\xNN"), other bytes unchanged, cut to at most maxBytes
// without splitting an escape.
constexpr std::size_t kPeerTextMax = 200;
std::string PeerText(std::string_view text, std::size_t maxBytes = kPeerTextMax);

// "YYYY/MM/DD HH:MM:SS " for the current local time.
std::string TimestampPrefix();

// Formats like printf into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Collects the messages (without their time prefix) written while it lives, in addition
// to the current outputs. For tests.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<std::string> Messages() const;
  // Whole lines as written, prefix included.
  std::vector<std::string> Lines() const;
  bool Contains(std::string_view message) const;
  void Clear();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orvane::log
