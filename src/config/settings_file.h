#pragma once
// The settings file's content: the exact text Save writes and the rules Load reads by.
#include <string>
#include <string_view>

#include "config/config.h"

namespace orvane::config {

// The five-line form: "{", the three keys indented by two blanks in the order startOnBoot,
// autoRun, port, "}"; line feeds between lines and none after the last. The defaults make
// 61 bytes.
std::string EncodeSettings(const Settings& settings);

// Any JSON object (or null) whose three keys, matched exactly or ignoring letter case, hold
// values of the right kind: true, false or null for the two switches, an integer literal or
// null for the port. Missing keys, nulls and a port of 0 take the defaults; other keys are
// ignored. The error is the reader's description of the fault.
orvane::Result<Settings> DecodeSettings(std::string_view text);

}  // namespace orvane::config
