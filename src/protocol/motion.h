#pragma once
// The commonest line by far, a "move" or "scroll", decoded without building a Message.
#include <optional>
#include <string_view>

namespace orvane::protocol {

struct Motion {
  bool scroll = false;  // "scroll"; otherwise "move"
  double x = 0, y = 0;
};

// The motion of a line that is one flat object holding exactly the keys "type" ("move" or
// "scroll"), "x" and "y" (each once, in this letter case, in any order) with plain values:
// what Parse decodes from that line, which it accepts. Empty for every other line, which
// Parse decodes as usual.
std::optional<Motion> ParseMotion(std::string_view line);

}  // namespace orvane::protocol
