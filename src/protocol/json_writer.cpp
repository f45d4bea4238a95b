/*
 * Builds JSON text by appending to one string: the object writer sorts its members by key, then
 * passes each key and value through the same string escaper.
 */
#include "protocol/json_writer.h"

#include <algorithm>

#include "support/quote.h"

namespace orvane::protocol {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, unsigned unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xf]);
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        // JSON allows these three raw; escaped, they cannot form markup when the text is embedded
        // in HTML.
        case '<':
        case '>':
        case '&': AppendUnicodeEscape(out, c); break;
        default:
          if (c < 0x20) {
            AppendUnicodeEscape(out, c);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    const Utf8Rune r = DecodeUtf8(text, i);
    if (!r.valid) {
      out += "\\ufffd";
    } else if (r.cp == 0x2028 || r.cp == 0x2029) {
      AppendUnicodeEscape(out, r.cp);
    } else {
      out.append(text.substr(i, r.width));
    }
    i += r.width;
  }
  out.push_back('"');
}

std::string WriteJsonObject(std::vector<std::pair<std::string_view, std::string_view>> members) {
  // Byte order of the keys makes the output independent of the order passed in; duplicate keys are
  // all written, in unspecified relative order.
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out = "{";
  for (const auto& [key, value] : members) {
    // Only the opening brace is there before the first member; no members gives {}.
    if (out.size() > 1) out.push_back(',');
    AppendJsonString(out, key);
    out.push_back(':');
    AppendJsonString(out, value);
  }
  out.push_back('}');
  return out;
}

}  // namespace orvane::protocol
