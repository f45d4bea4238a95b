#pragma once
// UTF-8 text rules of the key names: trimming, lower-casing, counting characters and the
// UTF-16 form of a typed character. A byte that is not part of valid UTF-8 counts as one
// character, is never white space and is left as it is by lower-casing.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::input {

// One decoded character: the code point (U+FFFD for an invalid byte) and its length in bytes.
struct Decoded {
  char32_t cp;
  std::size_t len;
  bool valid;
};
Decoded DecodeUtf8(std::string_view s);

bool IsUnicodeSpace(char32_t cp);
char32_t SimpleLower(char32_t cp);
bool IsUpperLetter(char32_t cp);

std::string TrimSpace(std::string_view s);
std::string ToLower(std::string_view s);
std::size_t CharCount(std::string_view s);
// The UTF-16 code units of the text, a character outside the Basic Multilingual Plane as
// its surrogate pair (high unit first).
std::vector<uint16_t> ToUtf16(std::string_view s);
// The characters in UTF-8.
std::string ToUtf8(std::u32string_view chars);

}  // namespace orvane::input
