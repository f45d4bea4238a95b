#pragma once
// The commonest line by far, a "move" or "scroll", decoded without building a Message.
#include <optional>
#include <string_view>

#include "protocol/command.h"

namespace orvane::protocol {

// The motion of a line that is one flat object holding exactly the keys "type" ("move" or
// "scroll"), "x" and "y" (each once, in this letter case, in any order) with plain values:
// what ParseCommand decodes from that line, which it accepts. Empty for every other line, which
// ParseCommand decodes as usual.
std::optional<Motion> ParseMotion(std::string_view line);

}  // namespace orvane::protocol
