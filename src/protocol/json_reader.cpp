#include "protocol/json_reader.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "support/quote.h"

namespace orvane::protocol {

namespace {

// Iterative parsing keeps the call stack flat however deep the input nests. Numbers come as
// their text and are converted here: only the fields that want them pay for it, integers
// are told from fractions exactly, and doubles are correctly rounded with overflow detected.
constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;

constexpr std::string_view kReplacement = "\xef\xbf\xbd";  // U+FFFD

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape starting at text[at], or -1.
int escapedUnit(std::string_view text, size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    const int h = hexValue(text[i]);
    if (h < 0) return -1;
    unit = unit * 16 + h;
  }
  return unit;
}

// The reader refuses unpaired surrogate escapes; they are to read as U+FFFD instead, so
// each is rewritten to "\ufffd" (same length, so fault offsets stay true). Returns false
// when nothing needed rewriting. Outside strings a backslash is a syntax fault anyway, so
// walking escapes without tracking quotes is enough.
bool replaceLoneSurrogates(std::string_view text, std::string& fixed) {
  bool changed = false;
  for (size_t i = 0; i < text.size();) {
    const void* hit = std::memchr(text.data() + i, '\\', text.size() - i);
    if (!hit) break;
    const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    const int unit = escapedUnit(text, at);
    if (unit < 0xd800 || unit > 0xdfff) {
      i = at + (unit < 0 ? 2 : 6);
      continue;
    }
    if (unit <= 0xdbff) {
      const int low = escapedUnit(text, at + 6);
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

// Copies a decoded string, each byte that is not valid UTF-8 replaced by U+FFFD.
void assignText(std::string& out, const char* data, size_t size) {
  size_t ascii = 0;
  while (ascii < size && static_cast<unsigned char>(data[ascii]) < 0x80) ++ascii;
  if (ascii == size) {
    out.assign(data, size);
    return;
  }
  const std::string_view text(data, size);
  out.assign(data, ascii);
  for (size_t i = ascii; i < size;) {
    const Utf8Rune r = DecodeUtf8(text, i);
    if (r.valid) {
      out.append(text.substr(i, r.width));
    } else {
      out.append(kReplacement);
    }
    i += r.width;
  }
}

// A JSON integer literal (no fraction, no exponent) within the signed 64-bit range.
bool parseInteger(std::string_view literal, int64_t& out) {
  if (literal.find_first_of(".eE") != std::string_view::npos) return false;
  const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), out);
  return ec == std::errc() && end == literal.data() + literal.size();
}

// A JSON number literal, correctly rounded; false when it lies beyond the double range.
// Values too small for a double round to zero or a subnormal.
bool parseDouble(std::string_view literal, double& out) {
  const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), out);
  if (ec == std::errc()) return true;
  if (ec != std::errc::result_out_of_range) return false;
  // Out of range: strtod tells overflow (infinity) from underflow (zero or a subnormal).
  out = std::strtod(std::string(literal).c_str(), nullptr);
  return std::isfinite(out);
}

// Simple case folding of the characters that can equal an ASCII letter. Besides ASCII's own
// pairs, Unicode's CaseFolding.txt (statuses C and S) maps exactly two characters onto
// ASCII letters: U+212A KELVIN SIGN to k and U+017F LATIN SMALL LETTER LONG S to s.
char32_t foldToAscii(char32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + ('a' - 'A');
  if (cp == 0x212a) return 'k';
  if (cp == 0x017f) return 's';
  return cp;
}

// True when key equals the ASCII field key under simple case folding.
bool equalFold(std::string_view key, std::string_view field) {
  if (key.size() < field.size() || key.size() > 3 * field.size()) return false;
  size_t i = 0;
  for (char f : field) {
    if (i >= key.size()) return false;
    const Utf8Rune r = DecodeUtf8(key, i);
    if (!r.valid || foldToAscii(r.cp) != foldToAscii(static_cast<unsigned char>(f))) return false;
    i += r.width;
  }
  return i == key.size();
}

// Receives the reader's events and fills the fields. It never stops the reader: after a
// value of the wrong kind it keeps the first such fault and ignores the rest, so a later
// syntax fault is still found.
class Handler {
 public:
  explicit Handler(std::span<const JsonField> fields) : fields_(fields) {}

  const std::string& fault() const { return fault_; }

  bool Null() {
    switch (place()) {
      case Place::Top:
      case Place::Skip:
        return true;
      case Place::Element:
        list().emplace_back();
        return true;
      case Place::Member:
        break;
    }
    if (auto* f = std::get_if<std::optional<double>*>(&member_->dest)) (*f)->reset();
    if (auto* l = std::get_if<std::vector<std::string>*>(&member_->dest)) (*l)->clear();
    if (auto* b = std::get_if<std::optional<bool>*>(&member_->dest)) (*b)->reset();
    return true;  // strings and integers keep their value
  }

  bool Bool(bool value) {
    if (const Place p = place(); p != Place::Member) return wrongKindOutside(p, "boolean");
    if (auto* b = std::get_if<std::optional<bool>*>(&member_->dest)) {
      **b = value;
      return true;
    }
    return wrongKind("boolean");
  }

  bool Int(int) { return true; }  // numbers arrive as text (RawNumber)
  bool Uint(unsigned) { return true; }
  bool Int64(int64_t) { return true; }
  bool Uint64(uint64_t) { return true; }
  bool Double(double) { return true; }
  bool RawNumber(const char* data, rapidjson::SizeType size, bool) { return number(std::string_view(data, size)); }

  bool String(const char* data, rapidjson::SizeType size, bool) {
    switch (place()) {
      case Place::Top:
        return wrongKindOutside(Place::Top, "string");
      case Place::Skip:
        return true;
      case Place::Element:
        assignText(list().emplace_back(), data, size);
        return true;
      case Place::Member:
        break;
    }
    if (auto* s = std::get_if<std::string*>(&member_->dest)) {
      assignText(**s, data, size);
      return true;
    }
    return wrongKind("string");
  }

  bool StartObject() {
    const Place p = place();
    ++depth_;
    if (p == Place::Top || p == Place::Skip) return true;
    return p == Place::Member ? wrongKind("object") : wrongKindOutside(p, "object");
  }
  bool Key(const char* data, rapidjson::SizeType size, bool) {
    if (depth_ == 1 && fault_.empty()) member_ = match(std::string_view(data, size));
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    --depth_;
    return true;
  }

  bool StartArray() {
    const Place p = place();
    ++depth_;
    if (p == Place::Skip) return true;
    if (p != Place::Member) return wrongKindOutside(p, "array");
    if (auto* l = std::get_if<std::vector<std::string>*>(&member_->dest)) {
      (*l)->clear();
      inList_ = true;
      return true;
    }
    return wrongKind("array");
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

  Place place() const {
    if (!fault_.empty()) return Place::Skip;
    if (depth_ == 0) return Place::Top;
    if (depth_ == 1) return member_ ? Place::Member : Place::Skip;
    if (depth_ == 2 && inList_) return Place::Element;
    return Place::Skip;
  }

  std::vector<std::string>& list() { return **std::get_if<std::vector<std::string>*>(&member_->dest); }

  const JsonField* match(std::string_view key) const {
    for (const JsonField& f : fields_)
      if (f.key == key) return &f;
    for (const JsonField& f : fields_)
      if (equalFold(key, f.key)) return &f;
    return nullptr;
  }

  // The reader has checked the literal's syntax; the conversion is ours, so integers and
  // ranges are told apart exactly.
  bool number(std::string_view literal) {
    if (const Place p = place(); p != Place::Member) return wrongKindOutside(p, "number");
    if (auto* i = std::get_if<int64_t*>(&member_->dest)) {
      if (!parseInteger(literal, **i)) return wrongKind("number");
      return true;
    }
    if (auto* f = std::get_if<std::optional<double>*>(&member_->dest)) {
      double v;
      if (!parseDouble(literal, v)) {
        fault_ = "number for key " + QuoteText(member_->key) + " is out of the 64-bit float range";
        return true;
      }
      **f = v;
      return true;
    }
    return wrongKind("number");
  }

  // A value of the wrong kind for the current field.
  bool wrongKind(const char* found) {
    fault_ = std::string(found) + " for key " + QuoteText(member_->key) + ", expected " + expected();
    return true;
  }

  // A value of the wrong kind at the top level or inside a string list.
  bool wrongKindOutside(Place p, const char* found) {
    if (p == Place::Skip) return true;
    if (p == Place::Top) {
      fault_ = std::string(found) + " at the top level, expected an object";
    } else {
      fault_ = std::string(found) + " in the array for key " + QuoteText(member_->key) + ", expected a string";
    }
    return true;
  }

  const char* expected() const {
    switch (member_->dest.index()) {
      case 0: return "a string";
      case 1: return "a number";
      case 2: return "a 64-bit integer";
      case 3: return "an array of strings";
      default: return "true or false";
    }
  }

  std::span<const JsonField> fields_;
  const JsonField* member_ = nullptr;  // field of the current top-level key; null to skip it
  size_t depth_ = 0;
  bool inList_ = false;
  std::string fault_;
};

std::string describeByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b > 0x20 && b < 0x7f) return std::string("'") + c + "'";
  static const char hex[] = "0123456789abcdef";
  return std::string("byte 0x") + hex[b >> 4] + hex[b & 0xf];
}

// "unexpected X at offset N, expected Y", or the end-of-input form.
std::string unexpected(std::string_view text, size_t offset, const char* expected) {
  if (offset >= text.size()) return std::string("unexpected end of input, expected ") + expected;
  return "unexpected " + describeByte(text[offset]) + " at offset " + std::to_string(offset) + ", expected " +
         expected;
}

std::string describeSyntaxFault(rapidjson::ParseErrorCode code, size_t offset, std::string_view text) {
  using namespace rapidjson;
  const std::string at = " at offset " + std::to_string(offset);
  switch (code) {
    case kParseErrorDocumentEmpty:
    case kParseErrorValueInvalid:
      return unexpected(text, offset, "a value");
    case kParseErrorDocumentRootNotSingular:
      return unexpected(text, offset, "nothing after the value");
    case kParseErrorObjectMissName:
      return unexpected(text, offset, "a quoted key");
    case kParseErrorObjectMissColon:
      return unexpected(text, offset, "':' after the key");
    case kParseErrorObjectMissCommaOrCurlyBracket:
      return unexpected(text, offset, "',' or '}'");
    case kParseErrorArrayMissCommaOrSquareBracket:
      return unexpected(text, offset, "',' or ']'");
    case kParseErrorStringUnicodeEscapeInvalidHex:
    case kParseErrorStringUnicodeSurrogateInvalid:
      return "invalid \\u escape" + at;
    case kParseErrorStringEscapeInvalid:
      if (offset < text.size() && text[offset] == '\\') return "invalid escape" + at;
      return "unescaped control character " + describeByte(text[offset]) + " in a string" + at;
    case kParseErrorStringMissQuotationMark:
      return "unexpected end of input in a string";
    case kParseErrorNumberTooBig:
      return "number" + at + " is out of range";
    case kParseErrorNumberMissFraction:
      return unexpected(text, offset, "a digit after the decimal point");
    case kParseErrorNumberMissExponent:
      return unexpected(text, offset, "a digit in the exponent");
    default:
      return "malformed input" + at;
  }
}

}  // namespace

orvane::Error ReadJsonObject(std::string_view text, std::span<const JsonField> fields) {
  std::string fixed;
  if (replaceLoneSurrogates(text, fixed)) text = fixed;

  // The reader takes a zero byte for the end of its input, so it is given only what comes
  // before the first one; a zero byte is never valid JSON.
  const size_t zero = text.find('\0');
  const std::string_view parsed = text.substr(0, zero);

  rapidjson::MemoryStream stream(parsed.data(), parsed.size());
  rapidjson::Reader reader;
  Handler handler(fields);
  const rapidjson::ParseResult result = reader.Parse<kParseFlags>(stream, handler);
  if (result.IsError() && (zero == std::string_view::npos || result.Offset() < parsed.size()))
    return orvane::Error::Of(describeSyntaxFault(result.Code(), result.Offset(), parsed));
  if (zero != std::string_view::npos) return orvane::Error::Of("unexpected byte 0x00 at offset " + std::to_string(zero));
  if (!handler.fault().empty()) return orvane::Error::Of(handler.fault());
  return {};
}

}  // namespace orvane::protocol
