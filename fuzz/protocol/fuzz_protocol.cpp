// Parse must accept or reject any line without crashing, and what it accepts must survive
// being written back: every accepted message re-encoded with our writer parses to the same
// message (also beside a number too big for a double under a key no field takes), and every
// error text makes one well-formed reply line. The JSON reader's quick
// pass for flat objects must leave fields and error exactly as the general reader does, and
// a motion that ParseMotion takes must be what Parse decodes.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "protocol/json_reader.h"
#include "protocol/json_writer.h"
#include "protocol/messages.h"
#include "protocol/motion.h"
#include "support/quote.h"

namespace {

using orvane::protocol::Message;

void Check(bool ok) {
  if (!ok) std::abort();
}

bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const orvane::Utf8Rune r = orvane::DecodeUtf8(s, i);
    if (!r.valid) return false;
    i += r.width;
  }
  return true;
}

void AppendMember(std::string& out, std::string_view key, std::string_view value) {
  out += out.size() > 1 ? "," : "";
  orvane::protocol::AppendJsonString(out, key);
  out += ':';
  out += value;
}

std::string Quoted(std::string_view s) {
  std::string out;
  orvane::protocol::AppendJsonString(out, s);
  return out;
}

std::string Number(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  Check(ec == std::errc());
  return std::string(buf, end);
}

std::string Encode(const Message& m) {
  std::string out = "{";
  AppendMember(out, "type", Quoted(m.type));
  if (m.x) AppendMember(out, "x", Number(*m.x));
  if (m.y) AppendMember(out, "y", Number(*m.y));
  if (!m.button.empty()) AppendMember(out, "button", Quoted(m.button));
  if (!m.action.empty()) AppendMember(out, "action", Quoted(m.action));
  if (m.count != 0) AppendMember(out, "count", std::to_string(m.count));
  if (!m.key.empty()) AppendMember(out, "key", Quoted(m.key));
  if (!m.modifiers.empty()) {
    std::string list = "[";
    for (const auto& mod : m.modifiers) list += (list.size() > 1 ? "," : "") + Quoted(mod);
    AppendMember(out, "modifiers", list + "]");
  }
  if (!m.appCode.empty()) AppendMember(out, "appCode", Quoted(m.appCode));
  if (!m.state.empty()) AppendMember(out, "state", Quoted(m.state));
  if (!m.laserState.empty()) AppendMember(out, "laserState", Quoted(m.laserState));
  if (m.pitch) AppendMember(out, "pitch", Number(*m.pitch));
  if (m.yaw) AppendMember(out, "yaw", Number(*m.yaw));
  return out + "}";
}

bool Same(const Message& a, const Message& b) {
  return a.type == b.type && a.x == b.x && a.y == b.y && a.button == b.button && a.action == b.action &&
         a.count == b.count && a.key == b.key && a.modifiers == b.modifiers && a.appCode == b.appCode &&
         a.state == b.state && a.laserState == b.laserState && a.pitch == b.pitch && a.yaw == b.yaw;
}

// Every kind of field, keys the phone's lines use among them; values set beforehand so
// that "left as it was" shows.
struct Record {
  std::string type = "t", s = "s";
  std::optional<double> x = 1.0, y;
  int64_t count = 2;
  std::vector<std::string> list = {"l"};
  std::optional<bool> on = false;

  orvane::Error Read(std::string_view text, bool general) {
    const orvane::protocol::JsonField fields[] = {{"type", &type}, {"x", &x},        {"y", &y},
                                                  {"count", &count}, {"modifiers", &list}, {"s", &s},
                                                  {"on", &on}};
    return general ? orvane::protocol::ReadJsonObjectGeneral(text, fields)
                   : orvane::protocol::ReadJsonObject(text, fields);
  }
  bool operator==(const Record& o) const {
    auto sameFloat = [](const std::optional<double>& a, const std::optional<double>& b) {
      if (!a || !b) return !a && !b;
      return std::memcmp(&*a, &*b, sizeof(double)) == 0;  // bit for bit: NaN, sign of zero
    };
    return type == o.type && s == o.s && sameFloat(x, o.x) && sameFloat(y, o.y) && count == o.count &&
           list == o.list && on == o.on;
  }
};

void CheckQuickPass(std::string_view line) {
  Record quick, general;
  const orvane::Error a = quick.Read(line, false), b = general.Read(line, true);
  Check(quick == general);
  Check(a == b);
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void CheckMotion(std::string_view line, const orvane::Result<Message>& parsed) {
  const auto motion = orvane::protocol::ParseMotion(line);
  if (!motion) return;
  Check(parsed.Ok());
  const bool scroll = std::holds_alternative<orvane::protocol::Scroll>(*motion);
  const auto [x, y] = std::visit([](const auto& m) { return std::pair{m.x, m.y}; }, *motion);
  Message want;
  want.type = scroll ? "scroll" : "move";
  want.x = x;
  want.y = y;
  Check(Same(*parsed, want));
  Check(SameBits(*parsed->x, x) && SameBits(*parsed->y, y));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  CheckQuickPass(line);
  auto parsed = orvane::protocol::Parse(line);
  CheckMotion(line, parsed);
  // ParseCommand accepts and rejects exactly what Parse does, with the same error.
  const auto command = orvane::protocol::ParseCommand(line);
  Check(command.Ok() == parsed.Ok() && command.Error() == parsed.Error());
  if (!parsed.Ok()) {
    const std::string reply = orvane::protocol::Error(parsed.Error().Text());
    Check(!parsed.Error().Text().empty());
    Check(reply.find('\n') == reply.size() - 1);
    Check(ValidUtf8(reply));
    return 0;
  }
  const Message& m = *parsed;
  Check(m.Decode().Ok());
  for (const std::string* s : {&m.type, &m.button, &m.action, &m.key, &m.appCode, &m.state, &m.laserState})
    Check(ValidUtf8(*s));
  for (const auto& mod : m.modifiers) Check(ValidUtf8(mod));
  auto again = orvane::protocol::Parse(Encode(m));
  Check(again.Ok());
  Check(Same(*again, m));
  // A number under a key that matches no field is ignored, however big.
  auto ignored = orvane::protocol::Parse(R"({"unmatched":-1e999,)" + Encode(m).substr(1));
  Check(ignored.Ok());
  Check(Same(*ignored, m));
  return 0;
}
