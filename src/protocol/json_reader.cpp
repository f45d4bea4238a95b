#include "protocol/json_reader.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "protocol/flat_object_reader.h"
#include "support/quote.h"

namespace orvane::protocol {

namespace {

// Iterative parsing keeps the call stack flat however deep the input nests. The reader's
// own number conversion tells integers (exact) from other numbers; its doubles are used
// where they are exact, and other literals are converted again here. (Its full-precision
// mode is not used: it turns overflowing literals such as 10e308 into tiny values.)
constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag;

constexpr std::string_view kReplacement = "\xef\xbf\xbd";  // U+FFFD

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape starting at text[at], or -1.
int EscapedUnit(std::string_view text, size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    const int h = HexValue(text[i]);
    if (h < 0) return -1;
    unit = unit * 16 + h;
  }
  return unit;
}

// The reader refuses an unpaired high surrogate escape and passes an unpaired low one
// through as the three bytes of an encoded surrogate; both are to read as one U+FFFD, so
// each is rewritten to "\ufffd" (same length, so fault offsets stay true). Returns false
// when nothing needed rewriting. Outside strings a backslash is a syntax fault anyway, so
// walking escapes without tracking quotes is enough.
bool ReplaceLoneSurrogates(std::string_view text, std::string& fixed) {
  bool changed = false;
  for (size_t i = 0; i < text.size();) {
    const void* hit = std::memchr(text.data() + i, '\\', text.size() - i);
    if (!hit) break;
    const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    const int unit = EscapedUnit(text, at);
    if (unit < 0xd800 || unit > 0xdfff) {
      i = at + (unit < 0 ? 2 : 6);
      continue;
    }
    if (unit <= 0xdbff) {
      const int low = EscapedUnit(text, at + 6);
      if (low >= 0xdc00 && low <= 0xdfff) {
        i = at + 12;
        continue;
      }
    }
    if (!changed) fixed.assign(text);
    changed = true;
    fixed.replace(at + 2, 4, "fffd");
    i = at + 6;
  }
  return changed;
}

// Copies a decoded string, each byte that is not valid UTF-8 replaced by U+FFFD. Returns
// true when the string holds an encoded surrogate, which may have come from an escape.
bool AssignText(std::string& out, const char* data, size_t size) {
  size_t ascii = 0;
  while (ascii < size && static_cast<unsigned char>(data[ascii]) < 0x80) ++ascii;
  if (ascii == size) {
    out.assign(data, size);
    return false;
  }
  const std::string_view text(data, size);
  out.assign(data, ascii);
  bool surrogate = false;
  for (size_t i = ascii; i < size;) {
    const Utf8Rune r = DecodeUtf8(text, i);
    if (r.valid) {
      out.append(text.substr(i, r.width));
    } else {
      out.append(kReplacement);
      surrogate = surrogate || (text[i] == '\xed' && i + 1 < size && (static_cast<unsigned char>(text[i + 1]) & 0xe0) == 0xa0);
    }
    i += r.width;
  }
  return surrogate;
}

// True for the common short literal ("12.375", "-3", "2.5e-1"): at most 15 digits and a
// decimal scale within 22. The reader converts such a one exactly (an integer a double holds
// exactly, times or divided by an exact power of ten: one correctly rounded operation).
bool ReaderConvertsExactly(std::string_view literal) {
  int digits = 0, scale = 0;
  bool fraction = false;
  size_t i = literal[0] == '-' ? 1 : 0;
  for (; i < literal.size(); ++i) {
    const char c = literal[i];
    if (c >= '0' && c <= '9') {
      if (++digits > 15) return false;
      if (fraction) --scale;
    } else if (c == '.') {
      fraction = true;
    } else {
      break;
    }
  }
  if (i < literal.size()) {  // exponent: 'e' or 'E', an optional sign, digits
    ++i;
    bool negative = false;
    if (literal[i] == '+' || literal[i] == '-') negative = literal[i++] == '-';
    if (literal.size() - i > 3) return false;
    int exp = 0;
    for (; i < literal.size(); ++i) exp = exp * 10 + (literal[i] - '0');
    scale += negative ? -exp : exp;
  }
  return scale >= -22 && scale <= 22;
}

// A JSON number literal, correctly rounded; false when it lies beyond the double range.
// Values too small for a double round to zero or a subnormal.
bool ParseDouble(std::string_view literal, double& out) {
  const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), out);
  if (ec == std::errc()) return true;
  if (ec != std::errc::result_out_of_range) return false;
  // Out of range: strtod tells overflow (infinity) from underflow (zero or a subnormal).
  out = std::strtod(std::string(literal).c_str(), nullptr);
  return std::isfinite(out);
}

bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The end of the number literal -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? at text[at],
// or 0 when none is there. `wide` is set when the reader refuses the literal outright as too
// big, wherever it stands (an exponent of three digits or more, or hundreds of integer
// digits), and perhaps for a few literals it would take.
size_t NumberEnd(std::string_view text, size_t at, bool& wide) {
  constexpr size_t kWideIntegerDigits = 300;  // the reader's limit lies above 300 digits
  constexpr size_t kWideExponentDigits = 3;   // its limit lies above an exponent of 308
  size_t i = at + (text[at] == '-' ? 1 : 0);
  const size_t integerBegin = i;
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else {
    while (i < text.size() && IsDigit(text[i])) ++i;
  }
  if (i == integerBegin) return 0;
  wide = i - integerBegin >= kWideIntegerDigits;
  if (i < text.size() && text[i] == '.') {
    const size_t fraction = ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i == fraction) return 0;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t exponent = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i == exponent) return 0;
    wide = wide || i - exponent >= kWideExponentDigits;
  }
  return i;
}

// A number literal replaced in the text, at its offset, and its own text.
struct WideNumber {
  size_t offset;
  std::string_view literal;
};

// The reader stops at the first number it finds too big, even under a key that matches no
// field, where any number is to be ignored. So every such literal outside the strings is
// replaced by a "0" padded with blanks to its length (offsets stay true), and the handler
// reads the original literal where it meets that "0": only a field that takes a number
// checks its range. Returns false when nothing needed replacing.
bool ReplaceWideNumbers(std::string_view text, std::string& fixed, std::vector<WideNumber>& wide) {
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {  // a string: skipped up to its closing quote, escapes and all
      for (++i; i < text.size() && text[i] != '"'; i += text[i] == '\\' ? 2 : 1) {
      }
      ++i;
      continue;
    }
    if (c != '-' && !IsDigit(c)) {
      ++i;
      continue;
    }
    bool isWide = false;
    const size_t end = NumberEnd(text, i, isWide);
    if (end == 0) {
      ++i;
      continue;
    }
    if (isWide) {
      if (wide.empty()) fixed.assign(text);
      wide.push_back({i, text.substr(i, end - i)});
      fixed.replace(i, end - i, end - i, ' ');
      fixed[i] = '0';
    }
    i = end;
  }
  return !wide.empty();
}

// Keys are short: a plain loop beats a call to memcmp.
bool SameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Simple case folding of the characters that can equal an ASCII letter. Besides ASCII's own
// pairs, Unicode's CaseFolding.txt (statuses C and S) maps exactly two characters onto
// ASCII letters: U+212A KELVIN SIGN to k and U+017F LATIN SMALL LETTER LONG S to s.
char32_t FoldToAscii(char32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + ('a' - 'A');
  if (cp == 0x212a) return 'k';
  if (cp == 0x017f) return 's';
  return cp;
}

// True when key equals the ASCII field key under simple case folding.
bool EqualFold(std::string_view key, std::string_view field) {
  if (key.size() < field.size() || key.size() > 3 * field.size()) return false;
  size_t i = 0;
  for (char f : field) {
    if (i >= key.size()) return false;
    const Utf8Rune r = DecodeUtf8(key, i);
    if (!r.valid || FoldToAscii(r.cp) != FoldToAscii(static_cast<unsigned char>(f))) return false;
    i += r.width;
  }
  return i == key.size();
}

// Receives the reader's events and fills the fields. It never stops the reader: after a
// value of the wrong kind it keeps the first such fault and ignores the rest, so a later
// syntax fault is still found. The stream is the general reader's (for the literal of a
// number just read); the flat reader has none and converts its numbers itself.
class Handler {
 public:
  Handler(std::span<const JsonField> fields, std::string_view text, const rapidjson::MemoryStream* stream,
          std::span<const WideNumber> wide = {})
      : fields_(fields), text_(text), stream_(stream), wide_(wide) {}

  const std::string& Fault() const { return fault_; }
  // A string stored in a field held an encoded surrogate.
  bool Surrogates() const { return surrogates_; }

  bool Null() {
    switch (CurrentPlace()) {
      case Place::Top:
      case Place::Skip:
        return true;
      case Place::Element:
        List().emplace_back();
        return true;
      case Place::Member:
        break;
    }
    if (auto* f = member_->As<std::optional<double>>()) f->reset();
    if (auto* l = member_->As<std::vector<std::string>>()) l->clear();
    if (auto* b = member_->As<std::optional<bool>>()) b->reset();
    return true;  // strings and integers keep their value
  }

  bool Bool(bool value) {
    if (const Place p = CurrentPlace(); p != Place::Member) return WrongKindOutside(p, "boolean");
    if (auto* b = member_->As<std::optional<bool>>()) {
      *b = value;
      return true;
    }
    return WrongKind("boolean");
  }

  bool Int(int v) { return Integer(v); }
  bool Uint(unsigned v) {
    if (!wide_.empty() && wide_.front().offset + 1 == stream_->Tell()) return Wide();
    return Integer(v);
  }
  bool Int64(int64_t v) { return Integer(v); }
  bool Uint64(uint64_t v) {
    if (v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return Integer(static_cast<int64_t>(v));
    return NonInteger(static_cast<double>(v), NumberJustRead());
  }
  bool Double(double v) { return NonInteger(v, NumberJustRead()); }
  // From the flat reader: a number it converted exactly.
  bool ExactDouble(double v) { return NonInteger(v, {}); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return true; }  // not enabled

  bool String(const char* data, rapidjson::SizeType size, bool) {
    switch (CurrentPlace()) {
      case Place::Top:
        return WrongKindOutside(Place::Top, "string");
      case Place::Skip:
        return true;
      case Place::Element:
        surrogates_ = AssignText(List().emplace_back(), data, size) || surrogates_;
        return true;
      case Place::Member:
        break;
    }
    if (auto* s = member_->As<std::string>()) {
      surrogates_ = AssignText(*s, data, size) || surrogates_;
      return true;
    }
    return WrongKind("string");
  }

  bool StartObject() {
    const Place p = CurrentPlace();
    ++depth_;
    if (p == Place::Top || p == Place::Skip) return true;
    return p == Place::Member ? WrongKind("object") : WrongKindOutside(p, "object");
  }
  bool Key(const char* data, rapidjson::SizeType size, bool) {
    if (depth_ == 1 && fault_.empty()) member_ = Match(std::string_view(data, size));
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    --depth_;
    return true;
  }

  bool StartArray() {
    const Place p = CurrentPlace();
    ++depth_;
    if (p == Place::Skip) return true;
    if (p != Place::Member) return WrongKindOutside(p, "array");
    if (auto* l = member_->As<std::vector<std::string>>()) {
      l->clear();
      l->reserve(4);  // a shortcut's modifiers, in one allocation
      inList_ = true;
      return true;
    }
    return WrongKind("array");
  }
  bool EndArray(rapidjson::SizeType) {
    --depth_;
    if (depth_ == 1) inList_ = false;
    return true;
  }

 private:
  // Where the next value lands: the top-level value, a member of the top-level object that
  // fills a field, an element of a string list, or nowhere.
  enum class Place { Top, Member, Element, Skip };

  Place CurrentPlace() const {
    if (!fault_.empty()) return Place::Skip;
    if (depth_ == 0) return Place::Top;
    if (depth_ == 1) return member_ ? Place::Member : Place::Skip;
    if (depth_ == 2 && inList_) return Place::Element;
    return Place::Skip;
  }

  std::vector<std::string>& List() { return *member_->As<std::vector<std::string>>(); }

  const JsonField* Match(std::string_view key) const {
    for (const JsonField& f : fields_)
      if (SameBytes(f.key, key)) return &f;
    for (const JsonField& f : fields_)
      if (EqualFold(key, f.key)) return &f;
    return nullptr;
  }

  bool Integer(int64_t v) {
    if (const Place p = CurrentPlace(); p != Place::Member) return WrongKindOutside(p, "number");
    if (auto* i = member_->As<int64_t>()) {
      *i = v;
      return true;
    }
    if (auto* f = member_->As<std::optional<double>>()) {
      *f = static_cast<double>(v);
      return true;
    }
    return WrongKind("number");
  }

  // The original of a number replaced by "0" (see ReplaceWideNumbers).
  bool Wide() {
    const std::string_view literal = wide_.front().literal;
    wide_ = wide_.subspan(1);
    if (literal.find_first_of(".eE") == std::string_view::npos) {
      int64_t i = 0;
      const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), i);
      if (ec == std::errc()) return Integer(i);
    }
    double v = 0;
    if (!ParseDouble(literal, v)) v = HUGE_VAL;
    return NonInteger(v, {});
  }

  // A number with a fraction or an exponent, or an integer beyond the 64-bit range.
  bool NonInteger(double approximate, std::string_view literal) {
    if (const Place p = CurrentPlace(); p != Place::Member) return WrongKindOutside(p, "number");
    auto* f = member_->As<std::optional<double>>();
    if (!f) return WrongKind("number");
    // Long or extreme literals are converted again, correctly rounded and with overflow
    // caught (the reader's own conversion is only approximate there).
    double v = approximate;
    const bool exact = literal.empty() || ReaderConvertsExactly(literal);
    if (exact ? !std::isfinite(v) : !ParseDouble(literal, v)) {
      fault_ = "number for key " + QuoteText(member_->key) + " is out of the 64-bit float range";
      return true;
    }
    *f = v;
    return true;
  }

  // The literal of the number just read: the reader calls back with the stream standing
  // right after it. Empty if the text there does not look so.
  std::string_view NumberJustRead() const {
    if (!stream_) return {};
    const size_t end = stream_->Tell();
    if (end == 0 || end > text_.size() || text_[end - 1] < '0' || text_[end - 1] > '9') return {};
    size_t begin = end;
    while (begin > 0 && IsNumberChar(text_[begin - 1])) --begin;
    return text_.substr(begin, end - begin);
  }

  // A value of the wrong kind for the current field.
  bool WrongKind(const char* found) {
    fault_ = std::string(found) + " for key " + QuoteText(member_->key) + ", expected " + Expected();
    return true;
  }

  // A value of the wrong kind at the top level or inside a string list.
  bool WrongKindOutside(Place p, const char* found) {
    if (p == Place::Skip) return true;
    if (p == Place::Top) {
      fault_ = std::string(found) + " at the top level, expected an object";
    } else {
      fault_ = std::string(found) + " in the array for key " + QuoteText(member_->key) + ", expected a string";
    }
    return true;
  }

  const char* Expected() const {
    switch (member_->kind) {
      case JsonField::Kind::String: return "a string";
      case JsonField::Kind::Float: return "a number";
      case JsonField::Kind::Integer: return "a 64-bit integer";
      case JsonField::Kind::StringList: return "an array of strings";
      case JsonField::Kind::Bool: break;
    }
    return "true or false";
  }

  std::span<const JsonField> fields_;
  std::string_view text_;
  const rapidjson::MemoryStream* stream_;
  std::span<const WideNumber> wide_;  // those not yet met, in text order
  const JsonField* member_ = nullptr;  // field of the current top-level key; null to skip it
  size_t depth_ = 0;
  bool inList_ = false;
  bool surrogates_ = false;
  std::string fault_;
};

std::string DescribeByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b > 0x20 && b < 0x7f) return std::string("'") + c + "'";
  static const char hex[] = "0123456789abcdef";
  return std::string("byte 0x") + hex[b >> 4] + hex[b & 0xf];
}

// "unexpected X at offset N, expected Y", or the end-of-input form.
std::string Unexpected(std::string_view text, size_t offset, const char* expected) {
  if (offset >= text.size()) return std::string("unexpected end of input, expected ") + expected;
  return "unexpected " + DescribeByte(text[offset]) + " at offset " + std::to_string(offset) + ", expected " +
         expected;
}

std::string DescribeSyntaxFault(rapidjson::ParseErrorCode code, size_t offset, std::string_view text) {
  using namespace rapidjson;
  const std::string at = " at offset " + std::to_string(offset);
  switch (code) {
    case kParseErrorDocumentEmpty:
    case kParseErrorValueInvalid:
      return Unexpected(text, offset, "a value");
    case kParseErrorDocumentRootNotSingular:
      return Unexpected(text, offset, "nothing after the value");
    case kParseErrorObjectMissName:
      return Unexpected(text, offset, "a quoted key");
    case kParseErrorObjectMissColon:
      return Unexpected(text, offset, "':' after the key");
    case kParseErrorObjectMissCommaOrCurlyBracket:
      return Unexpected(text, offset, "',' or '}'");
    case kParseErrorArrayMissCommaOrSquareBracket:
      return Unexpected(text, offset, "',' or ']'");
    case kParseErrorStringUnicodeEscapeInvalidHex:
    case kParseErrorStringUnicodeSurrogateInvalid:
      return "invalid \\u escape" + at;
    case kParseErrorStringEscapeInvalid:
      if (offset < text.size() && text[offset] == '\\') return "invalid escape" + at;
      return "unescaped control character " + DescribeByte(text[offset]) + " in a string" + at;
    case kParseErrorStringMissQuotationMark:
      if (offset < text.size()) return "unexpected " + DescribeByte(text[offset]) + " in a string" + at;
      return "unexpected end of input in a string";
    case kParseErrorNumberTooBig:
      return "number" + at + " is out of range";
    case kParseErrorNumberMissFraction:
      return Unexpected(text, offset, "a digit after the decimal point");
    case kParseErrorNumberMissExponent:
      return Unexpected(text, offset, "a digit in the exponent");
    default:
      return "malformed input" + at;
  }
}

}  // namespace

namespace {

// One run of the reader over the text. Sets retry when the text may hold unpaired
// surrogate escapes.
orvane::Error ReadOnce(std::string_view text, std::span<const JsonField> fields, bool& retry) {
  // The reader's stack starts in a buffer here, so a typical line costs no allocation.
  alignas(std::max_align_t) char buffer[1024];
  rapidjson::MemoryPoolAllocator<> pool(buffer, sizeof buffer);
  rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>> reader(&pool, 512);
  rapidjson::MemoryStream stream(text.data(), text.size());
  Handler handler(fields, text, &stream);
  rapidjson::ParseResult result = reader.Parse<kParseFlags>(stream, handler);
  // Rare: a number too big for the reader. The text is read again with every such number
  // replaced; as with surrogates, the second run overwrites what the first left.
  std::string fixed;
  std::vector<WideNumber> wide;
  if (result.Code() == rapidjson::kParseErrorNumberTooBig && ReplaceWideNumbers(text, fixed, wide)) {
    text = fixed;
    stream = rapidjson::MemoryStream(text.data(), text.size());
    handler = Handler(fields, text, &stream, wide);
    result = reader.Parse<kParseFlags>(stream, handler);
  }
  retry = handler.Surrogates() || result.Code() == rapidjson::kParseErrorStringUnicodeSurrogateInvalid;
  // The reader takes a zero byte for the end of the input. A fault reported at one, or a
  // read that ends early at one, is that byte's fault: it is never valid JSON.
  if (result.IsError()) return orvane::Error::Of(DescribeSyntaxFault(result.Code(), result.Offset(), text));
  if (stream.Tell() < text.size()) return orvane::Error::Of(Unexpected(text, stream.Tell(), "nothing after the value"));
  if (!handler.Fault().empty()) return orvane::Error::Of(handler.Fault());
  return {};
}

// The flat reader's attempt; false when the text needs the general reader.
bool ReadFlat(std::string_view text, std::span<const JsonField> fields, bool& retry, orvane::Error& err) {
  Handler handler(fields, text, nullptr);
  if (!flat::ReadObject(text, handler)) return false;
  retry = handler.Surrogates();
  if (!handler.Fault().empty()) err = orvane::Error::Of(handler.Fault());
  return true;
}

orvane::Error Read(std::string_view text, std::span<const JsonField> fields, bool flatFirst) {
  bool retry = false;
  orvane::Error err;
  // Most lines are flat objects of plain values, which the flat reader takes in one quick
  // pass; it leaves everything else to the general reader.
  if (!flatFirst || !ReadFlat(text, fields, retry, err)) err = ReadOnce(text, fields, retry);
  // Rare: unpaired surrogate escapes. The text is read again with them rewritten. The
  // second run makes the same assignments in the same order as the first (or more, if the
  // first stopped early), so what the first left in the fields is overwritten.
  std::string fixed;
  if (retry && ReplaceLoneSurrogates(text, fixed)) err = ReadOnce(fixed, fields, retry);
  return err;
}

}  // namespace

orvane::Error ReadJsonObject(std::string_view text, std::span<const JsonField> fields) {
  return Read(text, fields, true);
}

orvane::Error ReadJsonObjectGeneral(std::string_view text, std::span<const JsonField> fields) {
  return Read(text, fields, false);
}

}  // namespace orvane::protocol
