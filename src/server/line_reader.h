#pragma once
// Reads newline-terminated lines of at most kMaxLine bytes from a socket. The buffer starts
// empty and grows as lines need it (or as a busy stream fills it), up to kMaxLine plus the
// line feed, and shrinks again once the stream goes quiet, so an idle connection holds
// little.
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <functional>
#include <string_view>
#include <system_error>
#include <vector>

namespace orvane::server {

enum class ReadError { LineTooLong = 1, Timeout };
std::error_code make_error_code(ReadError e);

class LineReader {
 public:
  static constexpr std::size_t kMaxLine = 65535;
  static constexpr std::size_t kBufferLimit = kMaxLine + 1;  // the line and its line feed

  // The next line without its line feed and a carriage return before it; the view is valid
  // until the next call. A last line without a line feed counts. Errors: asio::error::eof
  // at the plain end of the stream, ReadError::LineTooLong, or the socket's error. Once the
  // calling coroutine has been cancelled, Next reads no more from the socket and ends with
  // asio::error::operation_aborted, also when the cancellation came while no read was
  // waiting or while a finished read's result was still on its way.
  asio::awaitable<std::error_code> Next(asio::ip::tcp::socket& socket, std::string_view& line);

  // A line already in the buffer, without waiting; false when more bytes are needed.
  bool TryNext(std::string_view& line);
  // Reads what has come, without waiting, into the room the buffer has (grown as Next grows
  // it): `read` reads into (to, room) as platform::ReadNow does. Returns the bytes read;
  // 0 when nothing has come. The end of the stream and a read error are kept for Next, which
  // reports them once the lines before them have been taken.
  using ReadNow = std::function<std::size_t(char* to, std::size_t room, std::error_code& ec)>;
  std::size_t ReadAvailable(const ReadNow& read);
  // Whether the stream has ended or failed, or the buffer is full without a line: Next
  // has something to report that no more reading changes.
  bool Stuck() const { return eof_ || error_ || end_ - start_ >= kBufferLimit; }
  // The bytes the last read brought.
  std::size_t LastRead() const { return lastRead_; }
  // Whether TryNext would return a line now. The search is kept, so TryNext does not repeat it.
  bool HasLine();

  std::size_t Capacity() const { return buf_.size(); }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // The next line without taking it; Consume() takes it.
  bool PeekLine(std::string_view& line);
  void Consume();
  // The offset of the next line feed after start_, or kNone; searches each byte once.
  std::size_t FindLineFeed();
  // Drops what was returned, then grows the buffer within the limit, or gives back a big
  // one once the stream has gone quiet (nothing waits in `socket`; without one it is kept).
  void MakeRoom(asio::ip::tcp::socket* socket);
  // Counts a read of `n` bytes into `room`, keeping the end of the stream or an error for Next.
  void Took(std::size_t n, std::size_t room, std::error_code ec);

  std::vector<char> buf_;
  std::size_t start_ = 0;    // first byte not yet returned
  std::size_t end_ = 0;      // end of the bytes read
  std::size_t scanned_ = 0;  // bytes after start_ known to hold no line feed
  bool lineFeedFound_ = false;  // and the byte after them is one
  bool eof_ = false;
  std::error_code error_;  // a read error found by ReadAvailable, for Next to report
  bool filled_ = false;  // the last read filled all the room it had: the stream is busy
  std::size_t lastRead_ = 0;
};

}  // namespace orvane::server

template <>
struct std::is_error_code_enum<orvane::server::ReadError> : std::true_type {};
