/*
 * Splits text into runs to type and runs to paste, moves clipboard bytes through file descriptors
 * within a time limit, and decides when a paste has been read. TypeText walks the runs of
 * SplitTextRuns in order and hands them to its callbacks. The two bounded functions own the
 * descriptor they are given and close it on every path. PasteReads has no lock of its own: its
 * state relies on the one passed to Await.
 */
#include "input/wayland/paste_text.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace orvane::input::wayland {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Less than a whole millisecond left counts as 0, which the callers take as time up. The cap keeps
// the value within poll's int, where a negative number would mean waiting without limit.
int RemainingMs(SteadyClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// The time limits depend on this: on a blocking descriptor, read and write would sleep past the
// deadline instead of returning EAGAIN.
void SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

std::vector<TextRun> SplitTextRuns(const std::vector<uint16_t>& units,
                                   const std::function<bool(char32_t)>& typeable) {
  std::vector<TextRun> runs;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      continue;
    }
    const bool paste = !typeable(cp);
    // Only paste runs are cut at the limit: 2500 characters to paste become runs of 1024, 1024 and
    // 452.
    if (runs.empty() || runs.back().paste != paste || (paste && runs.back().chars.size() >= kMaxPasteChars)) {
      runs.push_back(TextRun{paste, {}});
    }
    runs.back().chars += cp;
  }
  std::size_t pastes = 0;
  for (const auto& run : runs) pastes += run.paste ? 1 : 0;
  // Counted after the cutting, so 9000 characters to paste make nine runs and are joined and cut
  // again, to the same pieces.
  if (pastes <= kMaxPasteRuns) return runs;
  std::u32string all;
  for (const auto& run : runs) all += run.chars;
  std::vector<TextRun> whole;
  for (std::size_t at = 0; at < all.size(); at += kMaxPasteChars) {
    whole.push_back(TextRun{true, all.substr(at, kMaxPasteChars)});
  }
  return whole;
}

void TypeText(const std::vector<uint16_t>& units, const std::function<bool(char32_t)>& typeable,
              const std::function<bool(const std::u32string&)>& paste, const std::function<void(char32_t)>& type) {
  bool pasting = true;
  for (const auto& run : SplitTextRuns(units, typeable)) {
    if (run.paste) {
      if (pasting) pasting = paste(run.chars);
      continue;
    }
    for (char32_t cp : run.chars) type(cp);
  }
}

std::optional<std::string> ReadAllBounded(int fd, std::size_t maxBytes, std::chrono::milliseconds timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  SetNonBlocking(fd);
  std::string out;
  char buf[16384];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      // Tested before appending, so `out` never grows past the limit. Exactly `maxBytes` is
      // accepted, once a further read reports the end.
      if (out.size() + static_cast<std::size_t>(n) > maxBytes) break;
      out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) {
      close(fd);
      return out;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;
    pollfd p{fd, POLLIN, 0};
    const int left = RemainingMs(deadline);
    if (left == 0 || poll(&p, 1, left) <= 0) break;
  }
  close(fd);
  return std::nullopt;
}

bool WriteAllBounded(int fd, std::string_view bytes, std::chrono::milliseconds timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  SetNonBlocking(fd);
  // A reader that has gone raises SIGPIPE on this thread: held back, then taken unseen.
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  bool ok = true;
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      const int left = RemainingMs(deadline);
      if (left > 0 && poll(&p, 1, left) > 0 && !(p.revents & POLLERR)) continue;
    }
    ok = false;
    break;
  }
  // The failed write left SIGPIPE pending. It has to be taken before the old mask returns, or it
  // would be delivered then and by default end the process.
  if (!ok && errno == EPIPE) {
    const timespec none{0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &none) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  close(fd);
  return ok;
}

bool PasteReads::Await(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                       std::chrono::milliseconds timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  for (;;) {
    const auto now = SteadyClock::now();
    // At the deadline a read counts even if the quiet time has not passed.
    if (now >= deadline) return read_;
    if (read_ && now - last_ >= kPasteQuiet) return true;
    // The wait gives up the lock, so Read can move `last_` on. With reads at 20 and 100 ms, the
    // quiet time ends at 250 ms.
    cv.wait_until(lock, read_ ? std::min(deadline, last_ + kPasteQuiet) : deadline);
  }
}

std::vector<std::string> TypesToKeep(const std::vector<std::string>& offered) {
  std::vector<std::string> keep;
  for (const auto& t : offered) {
    if (keep.size() == kMaxKeptTypes) break;
    // Skipped names take no place in the limit, so later usable ones still get in.
    if (t.empty() || t.size() > kMaxTypeNameBytes || std::find(keep.begin(), keep.end(), t) != keep.end()) continue;
    keep.push_back(t);
  }
  return keep;
}

}  // namespace orvane::input::wayland
