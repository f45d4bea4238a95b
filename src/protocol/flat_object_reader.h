#pragma once
// A quick first reading of the common line: one JSON object whose members hold plain strings
// (no escape, no control character), short numbers, true, false, null, or arrays of plain
// strings and nulls. It hands the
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
inline bool IsSpace(char c) {
  return static_cast<unsigned char>(c) <= ' ' && (c == ' ' || c == '\n' || c == '\r' || c == '\t');
}
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A number as the general reader reports it: an integer (no fraction, no exponent) or the
// double it converts to.
struct Number {
  bool integer = true;
  int64_t i = 0;
  double d = 0;
};

// Reads -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? at p within the limits above and moves
// p past it; false (p anywhere) for anything else.
inline bool ReadNumber(const char*& p, const char* end, Number& n) {
  const bool minus = p < end && *p == '-';
  if (minus) ++p;
  if (p == end || !IsDigit(*p)) return false;
  uint64_t mantissa = 0;
  int digits = 0;
  if (*p == '0') {
    ++p;
    digits = 1;
    if (p < end && IsDigit(*p)) return false;  // a leading zero: a syntax fault
  } else {
    for (; p < end && IsDigit(*p); ++p) {
      if (++digits > kMaxIntegerDigits) return false;
      mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
    }
  }
  n.integer = true;
  int scale = 0;
  if (p < end && *p == '.') {
    ++p;
    n.integer = false;
    if (p == end || !IsDigit(*p)) return false;
    for (; p < end && IsDigit(*p); ++p) {
      if (++digits > kMaxFloatDigits) return false;
      mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
      --scale;
    }
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    n.integer = false;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    if (p == end || !IsDigit(*p)) return false;
    int exponent = 0, exponentDigits = 0;
    for (; p < end && IsDigit(*p); ++p) {
      if (++exponentDigits > kMaxExponentDigits) return false;
      exponent = exponent * 10 + (*p - '0');
    }
    scale += negative ? -exponent : exponent;
  }
  if (n.integer) {
    const auto v = static_cast<int64_t>(mantissa);
    n.i = minus ? -v : v;
    return true;
  }
  if (digits > kMaxFloatDigits || scale < -kMaxScale || scale > kMaxScale) return false;
  double d = static_cast<double>(mantissa);
  d = scale >= 0 ? d * kPow10[scale] : d / kPow10[-scale];
  n.d = minus ? -d : d;
  return true;
}

// Handler needs StartObject(), Key(data, size, copy), EndObject(count), StartArray(),
// EndArray(count), String(data, size, copy), Bool(v), Null(), Int64(v), and ExactDouble(v) for
// a number with a fraction or an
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
    SkipSpace();
    if (!Take('{')) return false;
    if (!h_.StartObject()) return false;
    SkipSpace();
    if (!Take('}')) {
      for (;;) {
        std::string_view key;
        if (!PlainString(key)) return false;
        if (!h_.Key(key.data(), static_cast<unsigned>(key.size()), true)) return false;
        SkipSpace();
        if (!Take(':')) return false;
        SkipSpace();
        if (!ReadValue()) return false;
        SkipSpace();
        if (Take(',')) {
          SkipSpace();
          continue;
        }
        if (Take('}')) break;
        return false;
      }
    }
    SkipSpace();
    return p_ == end_ && h_.EndObject(0);
  }

 private:
  void SkipSpace() {
    while (p_ < end_ && IsSpace(*p_)) ++p_;
  }

  bool Take(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  bool TakeWord(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  // A quoted string without escapes or control characters. Other bytes, valid UTF-8 or not,
  // pass unchanged, as the general reader passes them.
  bool PlainString(std::string_view& out) {
    if (!Take('"')) return false;
    const char* begin = p_;
    const char* p = p_;
    while (p < end_ && kPlain[static_cast<unsigned char>(*p)]) ++p;
    if (p == end_ || *p != '"') return false;  // an escape, a control character, no end
    out = std::string_view(begin, static_cast<std::size_t>(p - begin));
    p_ = p + 1;
    return true;
  }

  bool ReadValue() {
    if (p_ == end_) return false;
    switch (*p_) {
      case '"': {
        std::string_view s;
        if (!PlainString(s)) return false;
        return h_.String(s.data(), static_cast<unsigned>(s.size()), true);
      }
      case 't':
        return TakeWord("true") && h_.Bool(true);
      case 'f':
        return TakeWord("false") && h_.Bool(false);
      case 'n':
        return TakeWord("null") && h_.Null();
      case '[':
        return ReadArray();
      default:
        return ReadNumberValue();
    }
  }

  // An array of plain strings and nulls (a list field's value); anything else in it is left
  // to the general reader.
  bool ReadArray() {
    ++p_;
    if (!h_.StartArray()) return false;
    SkipSpace();
    if (!Take(']')) {
      for (;;) {
        if (p_ == end_) return false;
        if (*p_ == '"') {
          std::string_view s;
          if (!PlainString(s) || !h_.String(s.data(), static_cast<unsigned>(s.size()), true)) return false;
        } else if (!TakeWord("null") || !h_.Null()) {
          return false;
        }
        SkipSpace();
        if (Take(',')) {
          SkipSpace();
          continue;
        }
        if (Take(']')) break;
        return false;
      }
    }
    return h_.EndArray(0);
  }

  bool ReadNumberValue() {
    Number n;
    if (!ReadNumber(p_, end_, n)) return false;
    return n.integer ? h_.Int64(n.i) : h_.ExactDouble(n.d);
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
