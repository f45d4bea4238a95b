#include "input/text.h"

#include <algorithm>

#include "input/unicode_tables.h"

namespace orvane::input {

Decoded DecodeUtf8(std::string_view s) {
  // Length 1 makes callers skip just the offending byte and try again at the next one.
  const Decoded bad{0xFFFD, 1, false};
  if (s.empty()) return {0, 0, false};
  auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t len;
  char32_t cp;
  char32_t min;
  // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 would pass U+10FFFF. For
  // C3 89, 0x03 shifted by 6 plus 0x09 gives U+00C9.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return bad;
  }
  if (s.size() < len) return bad;
  for (std::size_t i = 1; i < len; ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return bad;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The minimum rejects overlong forms such as E0 80 80, which decodes to 0; surrogates are not
  // characters of their own.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return bad;
  return {cp, len, true};
}

namespace {

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The length of the valid character that ends at `end`, or 0.
std::size_t LastCharLen(std::string_view s) {
  // Tries ever longer tails until one decodes as exactly one character. For C2 A0, A0 alone is
  // invalid, then both bytes give U+00A0.
  for (std::size_t len = 1; len <= 4 && len <= s.size(); ++len) {
    Decoded d = DecodeUtf8(s.substr(s.size() - len));
    if (d.valid && d.len == len) return len;
  }
  return 0;
}

}  // namespace

bool IsUnicodeSpace(char32_t cp) {
  switch (cp) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

char32_t SimpleLower(char32_t cp) {
  using unicode::kLowerRuns;
  const auto* end = kLowerRuns + unicode::kLowerRunCount;
  // Finds the first run that starts after cp, so the one before it is the only candidate; with
  // none before, cp has no mapping.
  const auto* run = std::upper_bound(kLowerRuns, end, cp,
                                     [](char32_t c, const unicode::LowerRun& r) { return c < r.lo; });
  if (run == kLowerRuns) return cp;
  --run;
  // Inside a run only every stride-th code point maps: with lo 0x100 and stride 2, 0x102 does and
  // 0x101 stays.
  if (cp > run->hi || (cp - run->lo) % static_cast<char32_t>(run->stride) != 0) return cp;
  return static_cast<char32_t>(static_cast<int32_t>(cp) + run->delta);
}

bool IsUpperLetter(char32_t cp) {
  using unicode::kUpperRanges;
  const auto* end = kUpperRanges + unicode::kUpperRangeCount;
  const auto* r = std::upper_bound(kUpperRanges, end, cp,
                                   [](char32_t c, const unicode::UpperRange& u) { return c < u.lo; });
  return r != kUpperRanges && cp <= (r - 1)->hi;
}

std::string TrimSpace(std::string_view s) {
  while (!s.empty()) {
    Decoded d = DecodeUtf8(s);
    if (!d.valid || !IsUnicodeSpace(d.cp)) break;
    s.remove_prefix(d.len);
  }
  while (!s.empty()) {
    std::size_t len = LastCharLen(s);
    // An invalid byte at the end gives length 0 and stops the trimming.
    if (len == 0 || !IsUnicodeSpace(DecodeUtf8(s.substr(s.size() - len)).cp)) break;
    s.remove_suffix(len);
  }
  return std::string(s);
}

std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    Decoded d = DecodeUtf8(s);
    if (d.valid) {
      AppendUtf8(out, SimpleLower(d.cp));
    } else {
      // Copies the raw byte, since d.cp holds U+FFFD here and would change the text.
      out += s[0];
    }
    s.remove_prefix(d.len);
  }
  return out;
}

std::size_t CharCount(std::string_view s) {
  std::size_t n = 0;
  for (; !s.empty(); ++n) s.remove_prefix(DecodeUtf8(s).len);
  return n;
}

std::vector<uint16_t> ToUtf16(std::string_view s) {
  std::vector<uint16_t> out;
  while (!s.empty()) {
    Decoded d = DecodeUtf8(s);
    if (d.cp >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00. An invalid byte takes the
      // other branch and comes out as U+FFFD.
      char32_t v = d.cp - 0x10000;
      out.push_back(static_cast<uint16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<uint16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<uint16_t>(d.cp));
    }
    s.remove_prefix(d.len);
  }
  return out;
}

std::string ToUtf8(std::u32string_view chars) {
  std::string out;
  for (char32_t cp : chars) AppendUtf8(out, cp);
  return out;
}

}  // namespace orvane::input
