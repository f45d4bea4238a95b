#include "protocol/messages.h"

#include <algorithm>
#include <array>

#include "protocol/json_reader.h"
#include "protocol/json_writer.h"
#include "support/quote.h"

namespace orvane::protocol {

namespace {

// Shared with the phone app, which must hold the same value.
constexpr std::string_view kAppCode = "orvane-pointer-7Qm2xK9vLp4d";
static_assert(kAppCode.size() == 27);
static_assert(std::all_of(kAppCode.begin(), kAppCode.end(), [](char c) { return c >= 0x20 && c < 0x7f; }));

constexpr std::array kButtons = {std::string_view("left"), std::string_view("right"), std::string_view("middle")};
constexpr std::array kClickActions = {std::string_view(""), std::string_view("down"), std::string_view("up"),
                                      std::string_view("double")};
constexpr std::array kKeyActions = {std::string_view(""), std::string_view("tap")};
constexpr std::array kLaserStates = {std::string_view(""), std::string_view("on"), std::string_view("off")};
constexpr int64_t kMaxClickCount = 3;

template <size_t N>
bool oneOf(const std::array<std::string_view, N>& allowed, std::string_view value) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

orvane::Error fail(std::string text) { return orvane::Error::Of(std::move(text)); }

orvane::Error validateClick(const Message& m) {
  if (!oneOf(kButtons, m.Button)) return fail("unsupported button " + QuoteText(m.Button));
  if (!oneOf(kClickActions, m.Action)) return fail("unsupported action " + QuoteText(m.Action));
  if (m.Count < 0 || m.Count > kMaxClickCount) return fail("unsupported click count " + std::to_string(m.Count));
  if (m.Count > 1 && m.Button != "left") return fail("counted clicks only support left button");
  if (m.Count > 1 && !m.Action.empty()) return fail("counted clicks cannot include action");
  return {};
}

orvane::Error validateKey(const Message& m) {
  if (m.Key.empty()) return fail("missing key");
  if (!oneOf(kKeyActions, m.Action)) return fail("unsupported action " + QuoteText(m.Action));
  return {};
}

orvane::Error validateShortcut(const Message& m) {
  if (m.Key.empty()) return fail("missing key");
  if (m.Modifiers.empty()) return fail("missing modifiers");
  return {};
}

orvane::Error validateGyro(const Message& m) {
  if (m.Action == "calibrate") return {};
  if (!m.Pitch || !m.Yaw) return fail("missing pitch/yaw for gyro movement");
  return {};
}

}  // namespace

orvane::Error Message::Validate() const {
  const std::string_view type = Type;
  if (type == "move" || type == "scroll") {
    if (!X || !Y) return fail("missing x/y");
    return {};
  }
  if (type == "click") return validateClick(*this);
  if (type == "key") return validateKey(*this);
  if (type == "shortcut") return validateShortcut(*this);
  if (type == "ping" || type == "hello" || type == "probe") return {};
  if (type == "laser") {
    if (!oneOf(kLaserStates, State)) return fail("unsupported laser state " + QuoteText(State));
    return {};
  }
  if (type == "gyro") return validateGyro(*this);
  return fail("unsupported type " + QuoteText(Type));
}

orvane::Result<Message> Parse(std::string_view line) {
  // Decoded in place in the result, which every path returns, so the filled message is
  // never moved. (A blank default-initialised message is cheaper to move in than Message{},
  // which the compiler zero-fills.)
  Message blank;
  orvane::Result<Message> out{std::move(blank)};
  Message& m = out.value();
  const JsonField fields[] = {
      {"type", &m.Type},           {"x", &m.X},         {"y", &m.Y},
      {"button", &m.Button},       {"action", &m.Action}, {"count", &m.Count},
      {"key", &m.Key},             {"modifiers", &m.Modifiers}, {"appCode", &m.AppCode},
      {"state", &m.State},         {"laserState", &m.LaserState}, {"pitch", &m.Pitch},
      {"yaw", &m.Yaw},
  };
  if (orvane::Error err = ReadJsonObject(line, fields)) {
    out = err.Wrap("invalid json");
  } else if (orvane::Error invalid = m.Validate()) {
    out = std::move(invalid);
  }
  return out;
}

const std::vector<std::string> CompatibleAppCodes = {std::string(kAppCode)};

std::string_view AppCode() { return kAppCode; }

bool IsCompatibleAppCode(std::string_view appCode) {
  return std::find(CompatibleAppCodes.begin(), CompatibleAppCodes.end(), appCode) != CompatibleAppCodes.end();
}

namespace {
std::string line(std::vector<std::pair<std::string_view, std::string_view>> members) {
  return WriteJsonObject(std::move(members)) + "\n";
}
}  // namespace

std::string Welcome(std::string_view deviceName, std::string_view hostOS) {
  return WelcomeFor(kAppCode, deviceName, hostOS);
}

std::string WelcomeFor(std::string_view appCode, std::string_view deviceName, std::string_view hostOS) {
  return line({{"appCode", appCode}, {"deviceName", deviceName}, {"hostOS", hostOS}, {"type", "welcome"}});
}

std::string Connected(std::string_view hostOS) { return ConnectedFor(kAppCode, hostOS); }

std::string ConnectedFor(std::string_view appCode, std::string_view hostOS) {
  return line({{"appCode", appCode}, {"hostOS", hostOS}, {"type", "connected"}});
}

std::string PongFor(std::string_view appCode, std::string_view hostOS) {
  return line({{"appCode", appCode}, {"hostOS", hostOS}, {"type", "pong"}});
}

std::string Error(std::string_view message) { return line({{"message", message}, {"type", "error"}}); }

}  // namespace orvane::protocol
