#pragma once
// Turns a typed command ("move 10 0", "click left down", "shortcut ctrl+c") into the JSON
// line a phone sends.
#include <string>

#include "support/result.h"

namespace orvane::phone {

orvane::Result<std::string> CommandLine(const std::string& command);
// The JSON value of `key` in a reply line, when it is a string.
std::string StringField(const std::string& json, const char* key);

extern const char* const kCommandHelp;

}  // namespace orvane::phone
