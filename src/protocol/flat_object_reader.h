#pragma once
// A quick first reading of the common line: one JSON object whose members hold plain strings
// (no escape, no control character), short numbers, true, false or null. It hands the
// handler the events the general reader would hand it for that text, in the same order and
// with the same values, and gives up (false) at the first thing outside that shape: an
// escape, a nested value, a long or extreme number, a syntax fault, text after the object.
// The events sent before giving up are a prefix of the general reader's, so reading the
// text again from the start with the general reader leaves the fields as that reading alone
// would. Every fault text therefore comes from the general reader; this one only ever
// succeeds.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvane::protocol::flat {

// Numbers it converts itself: the ones the general reader converts exactly too, with one
// correctly rounded operation on an integer a double holds exactly.
inline constexpr int kMaxIntegerDigits = 18;  // always within the signed 64-bit range
inline constexpr int kMaxFloatDigits = 15;
inline constexpr int kMaxScale = 22;      // 10^22 is the largest exact power of ten
inline constexpr int kMaxExponentDigits = 3;

inline constexpr double kPow10[kMaxScale + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Most bytes are above the blank: one comparison rejects them.
inline bool isSpace(char c) {
  return static_cast<unsigned char>(c) <= ' ' && (c == ' ' || c == '\n' || c == '\r' || c == '\t');
}
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Handler needs StartObject(), Key(data, size, copy), EndObject(count), String(data, size,
// copy), Bool(v), Null(), Int64(v), and ExactDouble(v) for a number with a fraction or an
// exponent that the general reader would have converted to exactly v. Each returns true to
// go on; false stops the reading, and Read returns false.
// Bytes that stand for themselves inside a string: all but the quote, the backslash and the
// control characters.
struct PlainBytes {
  bool plain[256];
  constexpr PlainBytes() : plain() {
    for (int c = 0x20; c < 256; ++c) plain[c] = c != '"' && c != '\\';
  }
  constexpr bool operator[](unsigned char c) const { return plain[c]; }
};
inline constexpr PlainBytes kPlain;

template <class Handler>
class Reader {
 public:
  Reader(std::string_view text, Handler& handler)
      : p_(text.data()), end_(text.data() + text.size()), h_(handler) {}

  bool Read() {
    skipSpace();
    if (!take('{')) return false;
    if (!h_.StartObject()) return false;
    skipSpace();
    if (!take('}')) {
      for (;;) {
        std::string_view key;
        if (!plainString(key)) return false;
        if (!h_.Key(key.data(), static_cast<unsigned>(key.size()), true)) return false;
        skipSpace();
        if (!take(':')) return false;
        skipSpace();
        if (!value()) return false;
        skipSpace();
        if (take(',')) {
          skipSpace();
          continue;
        }
        if (take('}')) break;
        return false;
      }
    }
    skipSpace();
    return p_ == end_ && h_.EndObject(0);
  }

 private:
  void skipSpace() {
    while (p_ < end_ && isSpace(*p_)) ++p_;
  }

  bool take(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  bool takeWord(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  // A quoted string without escapes or control characters. Other bytes, valid UTF-8 or not,
  // pass unchanged, as the general reader passes them.
  bool plainString(std::string_view& out) {
    if (!take('"')) return false;
    const char* begin = p_;
    const char* p = p_;
    while (p < end_ && kPlain[static_cast<unsigned char>(*p)]) ++p;
    if (p == end_ || *p != '"') return false;  // an escape, a control character, no end
    out = std::string_view(begin, static_cast<std::size_t>(p - begin));
    p_ = p + 1;
    return true;
  }

  bool value() {
    if (p_ == end_) return false;
    switch (*p_) {
      case '"': {
        std::string_view s;
        if (!plainString(s)) return false;
        return h_.String(s.data(), static_cast<unsigned>(s.size()), true);
      }
      case 't':
        return takeWord("true") && h_.Bool(true);
      case 'f':
        return takeWord("false") && h_.Bool(false);
      case 'n':
        return takeWord("null") && h_.Null();
      default:
        return number();
    }
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? within the limits above.
  bool number() {
    const bool minus = take('-');
    if (p_ == end_ || !isDigit(*p_)) return false;
    uint64_t mantissa = 0;
    int digits = 0;
    if (*p_ == '0') {
      ++p_;
      digits = 1;
      if (p_ < end_ && isDigit(*p_)) return false;  // a leading zero: a syntax fault
    } else {
      for (; p_ < end_ && isDigit(*p_); ++p_) {
        if (++digits > kMaxIntegerDigits) return false;
        mantissa = mantissa * 10 + static_cast<uint64_t>(*p_ - '0');
      }
    }
    bool integer = true;
    int scale = 0;
    if (take('.')) {
      integer = false;
      if (p_ == end_ || !isDigit(*p_)) return false;
      for (; p_ < end_ && isDigit(*p_); ++p_) {
        if (++digits > kMaxFloatDigits) return false;
        mantissa = mantissa * 10 + static_cast<uint64_t>(*p_ - '0');
        --scale;
      }
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      integer = false;
      const bool negative = take('-');
      if (!negative) take('+');
      if (p_ == end_ || !isDigit(*p_)) return false;
      int exponent = 0, exponentDigits = 0;
      for (; p_ < end_ && isDigit(*p_); ++p_) {
        if (++exponentDigits > kMaxExponentDigits) return false;
        exponent = exponent * 10 + (*p_ - '0');
      }
      scale += negative ? -exponent : exponent;
    }
    if (integer) {
      const auto v = static_cast<int64_t>(mantissa);
      return h_.Int64(minus ? -v : v);
    }
    if (digits > kMaxFloatDigits || scale < -kMaxScale || scale > kMaxScale) return false;
    double d = static_cast<double>(mantissa);
    d = scale >= 0 ? d * kPow10[scale] : d / kPow10[-scale];
    return h_.ExactDouble(minus ? -d : d);
  }

  const char* p_;
  const char* const end_;
  Handler& h_;
};

template <class Handler>
bool ReadObject(std::string_view text, Handler& handler) {
  return Reader<Handler>(text, handler).Read();
}

}  // namespace orvane::protocol::flat
