#pragma once
// Quoting text for error messages, and the UTF-8 decoding rule it shares with the JSON
// text rules.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

// The text in double quotes, safe to show: a double quote or backslash gets a backslash
// before it; bell, backspace, form feed, line feed, carriage return, tab and vertical tab
// become \a \b \f \n \r \t \v; other control characters below U+0020, U+007F and every byte
// that is not valid UTF-8 become \x and two lowercase hex digits; other non-printable
// characters become \u and four (or \U and eight) lowercase hex digits; printable
// characters, the ASCII space included, stay as they are.
std::string QuoteText(std::string_view text);

// True for letters, marks, numbers, punctuation, symbols and the ASCII space.
bool IsPrintable(char32_t cp);

// One step of strict UTF-8 decoding at text[at]: the code point and its width in bytes, or
// valid == false with width 1 when the byte there does not start a well-formed sequence
// (overlong forms, surrogates and values above U+10FFFF are not well-formed).
struct Utf8Rune {
  char32_t cp = 0;
  size_t width = 1;
  bool valid = false;
};
Utf8Rune DecodeUtf8(std::string_view text, size_t at);

}  // namespace orvane
