#pragma once
// Writes JSON text the way the phone expects it: compact, keys in ascending byte order,
// and strings escaped so they survive any embedding: '"' and '\' with a backslash;
// \b \t \n \f \r; other control characters and '<', '>', '&' as \u00XX; U+2028 and
// U+2029 as \u2028 and \u2029; each byte that is not valid UTF-8 as \ufffd.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::protocol {

void AppendJsonString(std::string& out, std::string_view text);

// A JSON object of string values, keys sorted by byte order.
std::string WriteJsonObject(std::vector<std::pair<std::string_view, std::string_view>> members);

}  // namespace orvane::protocol
