/*
 * Turns a typed command into one JSON message and reads string fields out of received JSON.
 * CommandLine splits the text at white space, chooses a branch by verb and word count, and writes
 * fields while it checks the rest. A command that fits no branch gives an error with the help
 * text, and whatever was already written is dropped with the local buffer. The result has no line
 * end; the sender adds it.
 */
#include "phone_commands.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdlib>
#include <sstream>
#include <vector>

namespace orvane::phone {

const char* const kCommandHelp =
    "commands:\n"
    "  move DX DY            scroll DX DY\n"
    "  click BUTTON [down|up|double|COUNT]   (BUTTON: left, right, middle)\n"
    "  key NAME              shortcut MOD+MOD+KEY (for example ctrl+shift+t)\n"
    "  laser on|off          gyro PITCH YAW | gyro calibrate\n"
    "  ping                  probe\n"
    "  raw JSON              sends the line as it is\n"
    "  sleep MS              waits before the next command\n";

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Accepts the text only if strtod used all of it: "12px" stops at p and is refused. The empty
// string needs its own check, since strtod would stop at its terminator and look successful.
bool Number(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return end && *end == '\0';
}

}  // namespace

Result<std::string> CommandLine(const std::string& command) {
  std::istringstream in(command);
  std::vector<std::string> w;
  for (std::string t; in >> t;) w.push_back(t);
  if (w.empty()) return Error::Of("empty command");
  const std::string& verb = w[0];
  if (verb == "raw") {
    // Cut from the original text, not from the split words, so blanks inside the JSON survive.
    // Only white space can stand before the verb, so the first match is the verb itself.
    auto pos = command.find("raw");
    std::string rest = command.substr(pos + 3);
    rest.erase(0, rest.find_first_not_of(' '));
    return rest;
  }

  rapidjson::StringBuffer buf;
  Writer out(buf);
  out.StartObject();
  out.Key("type");
  auto usage = [&]() { return Error::Of("cannot read \"" + command + "\"\n" + kCommandHelp); };
  double x = 0, y = 0;
  // The numbers are read inside the condition, so "move 3 up" fails here, matches no later branch
  // and ends in the usage error.
  if ((verb == "move" || verb == "scroll") && w.size() == 3 && Number(w[1], x) && Number(w[2], y)) {
    out.String(verb.c_str());
    out.Key("x");
    out.Double(x);
    out.Key("y");
    out.Double(y);
  } else if (verb == "click" && (w.size() == 2 || w.size() == 3)) {
    out.String("click");
    out.Key("button");
    out.String(w[1].c_str());
    if (w.size() == 3) {
      if (w[2] == "down" || w[2] == "up" || w[2] == "double") {
        out.Key("action");
        out.String(w[2].c_str());
      } else if (Number(w[2], x)) {
        out.Key("count");
        // The cast drops a fraction: "click left 2.9" sends a count of 2.
        out.Int64(static_cast<int64_t>(x));
      } else {
        return usage();
      }
    }
  } else if (verb == "key" && w.size() == 2) {
    out.String("key");
    out.Key("key");
    out.String(w[1].c_str());
  } else if (verb == "shortcut" && w.size() == 2) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream keys(w[1]);
    while (std::getline(keys, part, '+')) parts.push_back(part);
    // "ctrl+shift+t" gives three parts: the last is the key and those before it are modifiers. A
    // lone "t" has no modifier and is refused.
    if (parts.size() < 2) return usage();
    out.String("shortcut");
    out.Key("modifiers");
    out.StartArray();
    for (size_t i = 0; i + 1 < parts.size(); ++i) out.String(parts[i].c_str());
    out.EndArray();
    out.Key("key");
    out.String(parts.back().c_str());
  } else if (verb == "laser" && w.size() == 2) {
    out.String("laser");
    out.Key("state");
    out.String(w[1].c_str());
  } else if (verb == "gyro" && w.size() == 2 && w[1] == "calibrate") {
    out.String("gyro");
    out.Key("action");
    out.String("calibrate");
  } else if (verb == "gyro" && w.size() == 3 && Number(w[1], x) && Number(w[2], y)) {
    out.String("gyro");
    out.Key("pitch");
    out.Double(x);
    out.Key("yaw");
    out.Double(y);
  } else if ((verb == "ping" || verb == "probe") && w.size() == 1) {
    out.String(verb.c_str());
  } else {
    return usage();
  }
  out.EndObject();
  return std::string(buf.GetString(), buf.GetSize());
}

// Gives an empty string for a parse error, a non-object, a missing key or a value that is not a
// string, so callers cannot tell these from an empty field. The returned string is a copy, as the
// document dies here.
std::string StringField(const std::string& json, const char* key) {
  rapidjson::Document d;
  d.Parse(json.c_str(), json.size());
  if (d.HasParseError() || !d.IsObject()) return {};
  auto it = d.FindMember(key);
  if (it == d.MemberEnd() || !it->value.IsString()) return {};
  return it->value.GetString();
}

}  // namespace orvane::phone
