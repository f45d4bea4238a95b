/*
 * Formats messages, stamps them with the local time and hands each finished line to the configured
 * outputs and the live captures. Printf formats and calls Line, which builds the text before
 * taking the logger's lock and then holds that lock through every output call. Outputs, and the
 * reopen function of a rotating one, must therefore not log themselves: the mutex is not
 * recursive. Line takes the logger's lock first and a capture's second, an order that new code has
 * to keep.
 */
#include "support/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace orvane::log {

struct Capture::State {
  mutable std::mutex mu;
  std::vector<std::string> lines;
};

namespace {

struct Logger {
  std::mutex mu;
  std::vector<Output> outputs{StderrOutput()};
  std::vector<std::shared_ptr<Capture::State>> captures;
};

Logger& logger() {
  static Logger* l = new Logger();  // never destroyed: threads may log during exit
  return *l;
}

bool WriteAll(int fd, std::string_view data) {
  // A write may take only part of the data, so the loop sends the rest from where it stopped.
  while (!data.empty()) {
#ifdef _WIN32
    int n = ::_write(fd, data.data(), static_cast<unsigned>(data.size()));
#else
    ssize_t n = ::write(fd, data.data(), data.size());
#endif
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void CloseFd(int fd) {
#ifdef _WIN32
  ::_close(fd);
#else
  ::close(fd);
#endif
}

std::string Vformat(const char* format, va_list args) {
  va_list copy;
  // The first vsnprintf uses up the copy, leaving args fresh for a second pass when the text does
  // not fit.
  va_copy(copy, args);
  char small[256];
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  // n leaves out the ending zero: 255 characters fit in the 256 bytes, while 256 do not and take
  // the exact-size path below.
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

std::string TimestampPrefix() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &now);
#else
  localtime_r(&now, &tm);
#endif
  char buf[80];
  // tm_year counts from 1900 and tm_mon from 0. The fields make 20 bytes, which Capture::Messages
  // cuts off by count.
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

void Line(std::string_view message) {
  std::string line = TimestampPrefix();
  line.append(message);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  Logger& l = logger();
  std::lock_guard lock(l.mu);
  for (auto& out : l.outputs) out(line);
  for (auto& c : l.captures) {
    std::lock_guard clock(c->mu);
    c->lines.push_back(line);
  }
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = Vformat(format, args);
  va_end(args);
  return s;
}

std::string PeerText(std::string_view text, std::size_t maxBytes) {
  std::string out;
  // unsigned char keeps bytes from 0x80 up out of the control range, so they pass unchanged.
  for (unsigned char ch : text) {
    char piece[5];
    std::size_t n = 1;
    if (ch == '\n') {
      piece[0] = '\\', piece[1] = 'n', n = 2;
    } else if (ch < 0x20 || ch == 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      piece[0] = '\\', piece[1] = 'x', piece[2] = kHex[ch >> 4], piece[3] = kHex[ch & 15], n = 4;
    } else {
      piece[0] = static_cast<char>(ch);
    }
    // Stops at the first piece that does not fit: "ab" and a line feed with maxBytes 3 give "ab",
    // as the escape needs two bytes.
    if (out.size() + n > maxBytes) break;
    out.append(piece, n);
  }
  return out;
}

void Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = Vformat(format, args);
  va_end(args);
  Line(s);
}

void SetOutputs(std::vector<Output> outputs) {
  Logger& l = logger();
  std::lock_guard lock(l.mu);
  l.outputs = std::move(outputs);
}

Output FdOutput(int fd) {
  return [fd](std::string_view line) { return WriteAll(fd, line); };
}
Output RotatingFdOutput(int fd, uint64_t size, uint64_t limit, std::function<int()> reopen) {
  struct File {
    int fd;
    uint64_t size;
  };
  // Called under the logger's lock only: the state needs no lock of its own.
  auto file = std::make_shared<File>(File{fd, size});
  // Copies of a std::function copy the lambda, so the state sits behind a shared pointer and they
  // all count in one place.
  return [file, limit, reopen = std::move(reopen)](std::string_view line) {
    // With limit 100 and size 90, a 20-byte line is still written and makes 110; the next line
    // finds 110 > 100 and reopens.
    if (file->fd < 0 || file->size > limit) {
      if (file->fd >= 0) CloseFd(file->fd);
      file->fd = reopen();
      file->size = 0;
      if (file->fd < 0) return false;
    }
    file->size += line.size();
    return WriteAll(file->fd, line);
  };
}

Output StderrOutput() { return FdOutput(2); }
Output StdoutOutput() { return FdOutput(1); }

Capture::Capture() : state_(std::make_shared<State>()) {
  Logger& l = logger();
  std::lock_guard lock(l.mu);
  l.captures.push_back(state_);
}

Capture::~Capture() {
  Logger& l = logger();
  std::lock_guard lock(l.mu);
  // Compares pointers, so only this object's State is taken out.
  std::erase(l.captures, state_);
}

std::vector<std::string> Capture::Lines() const {
  std::lock_guard lock(state_->mu);
  return state_->lines;
}

std::vector<std::string> Capture::Messages() const {
  std::vector<std::string> out;
  for (const auto& line : Lines()) {
    // "YYYY/MM/DD HH:MM:SS " is 20 bytes; drop it and the line feed.
    std::string m = line.size() >= 20 ? line.substr(20) : line;
    if (!m.empty() && m.back() == '\n') m.pop_back();
    out.push_back(std::move(m));
  }
  return out;
}

bool Capture::Contains(std::string_view message) const {
  auto msgs = Messages();
  // Compares whole messages; a part of one does not match.
  return std::find(msgs.begin(), msgs.end(), message) != msgs.end();
}

void Capture::Clear() {
  std::lock_guard lock(state_->mu);
  state_->lines.clear();
}

}  // namespace orvane::log
