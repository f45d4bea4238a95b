/*
 * Splits a socket's byte stream into lines inside one buffer, where start_ and end_ bound the
 * bytes not yet returned. Next and ReadAvailable make room, read at end_ and record the outcome
 * through Took; FindLineFeed then locates a line and Consume steps past it. The end of the stream
 * and read errors are kept as state, so complete lines already buffered go out first.
 */
#include "server/line_reader.h"

#include <algorithm>
#include "server/await.h"
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cstring>
#include <utility>

namespace orvane::server {

namespace {

class ReadErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "orvane.read"; }
  std::string message(int e) const override {
    switch (static_cast<ReadError>(e)) {
      case ReadError::LineTooLong:
        return "line longer than 65535 bytes";
      case ReadError::Timeout:
        return "read timeout";
    }
    return "read error";
  }
};

constexpr std::size_t kInitialBuffer = 512;
constexpr std::size_t kKeepBuffer = 4096;

// Drops one carriage return at most; an empty line stays empty.
std::string_view TrimCR(const char* p, std::size_t n) {
  if (n > 0 && p[n - 1] == '\r') --n;
  return {p, n};
}

}  // namespace

std::error_code make_error_code(ReadError e) {
  // An error_code keeps a pointer to its category and compares it by address, so one static
  // instance serves them all.
  static const ReadErrorCategory category;
  return {static_cast<int>(e), category};
}

// scanned_ counts from start_, so it stays right when MakeRoom shifts the bytes. With "ab"
// buffered it becomes 2; after "c\n" arrives the search begins at c and stops at 3.
std::size_t LineReader::FindLineFeed() {
  if (lineFeedFound_) return scanned_;
  std::size_t have = end_ - start_;
  if (have <= scanned_) return kNone;
  const char* from = buf_.data() + start_;
  auto* lf = static_cast<const char*>(std::memchr(from + scanned_, '\n', have - scanned_));
  if (!lf) {
    scanned_ = have;
    return kNone;
  }
  scanned_ = static_cast<std::size_t>(lf - from);
  lineFeedFound_ = true;
  return scanned_;
}

bool LineReader::HasLine() { return FindLineFeed() != kNone; }

bool LineReader::PeekLine(std::string_view& line) {
  std::size_t n = FindLineFeed();
  if (n == kNone) return false;
  line = TrimCR(buf_.data() + start_, n);
  return true;
}

// Only the offsets move; the bytes stay put, which keeps the view TryNext hands out readable until
// the next MakeRoom.
void LineReader::Consume() {
  std::size_t n = FindLineFeed();
  if (n == kNone) return;
  start_ += n + 1;
  scanned_ = 0;
  lineFeedFound_ = false;
}

bool LineReader::TryNext(std::string_view& line) {
  if (!PeekLine(line)) return false;
  Consume();
  return true;
}

void LineReader::MakeRoom(asio::ip::tcp::socket* socket) {
  // A busy stream keeps its buffer: the reads that drain the socket faster than the phone
  // fills it would otherwise start small again each time.
  std::size_t have = end_ - start_;
  if (start_ > 0) {
    std::memmove(buf_.data(), buf_.data() + start_, have);
    end_ = have;
    start_ = 0;
  }
  if (have == 0 && buf_.size() > kKeepBuffer && socket != nullptr) {
    std::error_code ec;
    // Swapping with an empty vector frees the storage, which clear() would not. A failed query
    // counts as quiet too.
    if (socket->available(ec) == 0 || ec) std::vector<char>().swap(buf_);
  }
  if (end_ == buf_.size() || (filled_ && buf_.size() < kBufferLimit)) {
    // Doubles from 512 up to 65,536; an emptied buffer starts at 512 again.
    std::size_t size = std::clamp(buf_.size() * 2, kInitialBuffer, kBufferLimit);
    buf_.resize(size);
  }
}

std::size_t LineReader::ReadAvailable(const ReadNow& read) {
  if (Stuck()) return 0;
  MakeRoom(nullptr);
  std::size_t room = buf_.size() - end_;
  if (room == 0) return 0;
  std::error_code ec;
  std::size_t n = read(buf_.data() + end_, room, ec);
  // Took is skipped, so filled_ and lastRead_ still describe the last read that brought a result.
  if (ec == asio::error::would_block) return 0;
  Took(n, room, ec);
  return n;
}

void LineReader::Took(std::size_t n, std::size_t room, std::error_code ec) {
  filled_ = n == room;
  lastRead_ = n;
  end_ += n;
  if (ec == asio::error::eof) {
    eof_ = true;
  } else if (ec) {
    error_ = ec;
  }
}

asio::awaitable<std::error_code> LineReader::Next(asio::ip::tcp::socket& socket,
                                                  std::string_view& line) {
  const auto cancelled = [](const asio::cancellation_state& state) {
    return state.cancelled() != asio::cancellation_type::none;
  };
  for (;;) {
    if (TryNext(line)) co_return std::error_code{};
    std::size_t have = end_ - start_;
    // 65,536 bytes and no line feed: the line cannot fit whatever follows.
    if (have >= kBufferLimit) co_return make_error_code(ReadError::LineTooLong);
    // Handing the error out clears it, so it is reported once; eof_ stays set and answers each
    // later call.
    if (error_) co_return std::exchange(error_, {});
    if (eof_) {
      if (have == 0) co_return make_error_code(asio::error::eof);
      line = TrimCR(buf_.data() + start_, have);
      start_ = end_;
      scanned_ = 0;
      co_return std::error_code{};
    }

    // Room to read into; a big buffer is given back once the stream has gone quiet
    // (nothing is waiting to be read), so an idle connection holds little.
    MakeRoom(&socket);
    if (cancelled(co_await asio::this_coro::cancellation_state)) co_return make_error_code(asio::error::operation_aborted);
    // Never zero: fewer than kBufferLimit bytes are held, and MakeRoom has moved them to the front
    // and grown a full buffer. A zero-length read would finish at once and spin this loop.
    std::size_t room = buf_.size() - end_;
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(buf_.data() + end_, room), awaitTuple);
    if (cancelled(co_await asio::this_coro::cancellation_state)) co_return make_error_code(asio::error::operation_aborted);
    // An error is reported by the next round, after any line the read completed.
    Took(n, room, ec);
  }
}

}  // namespace orvane::server
