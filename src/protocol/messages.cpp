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
// Changing the code to one of another length stops the build here, as a reminder that the header
// states the length.
static_assert(kAppCode.size() == 27);
static_assert(std::all_of(kAppCode.begin(), kAppCode.end(), [](char c) { return c >= 0x20 && c < 0x7f; }));

constexpr std::array kButtons = {std::string_view("left"), std::string_view("right"), std::string_view("middle")};
constexpr std::array kClickActions = {std::string_view(""), std::string_view("down"), std::string_view("up"),
                                      std::string_view("double")};
constexpr std::array kKeyActions = {std::string_view(""), std::string_view("tap")};
constexpr std::array kLaserStates = {std::string_view(""), std::string_view("on"), std::string_view("off")};
constexpr int64_t kMaxClickCount = 3;
// No key name or character is longer, and no shortcut holds more modifiers: anything beyond
// is refused before it takes room in a queue.
constexpr std::size_t kMaxKeyBytes = 64;
constexpr std::size_t kMaxModifiers = 8;
// Each table's entries in the order of the enum they decode to.
static_assert(ButtonName(MouseButton::Left) == kButtons[0] && ButtonName(MouseButton::Right) == kButtons[1] &&
              ButtonName(MouseButton::Middle) == kButtons[2]);
static_assert(static_cast<int>(ClickKind::Double) == 3 && static_cast<int>(LaserState::Off) == 2);

// The index of `value` in `allowed`, or -1.
template <size_t N>
int IndexIn(const std::array<std::string_view, N>& allowed, std::string_view value) {
  // The match is exact and in this letter case: "middle" in kButtons gives 2, "Middle" gives -1.
  const auto it = std::find(allowed.begin(), allowed.end(), value);
  return it == allowed.end() ? -1 : static_cast<int>(it - allowed.begin());
}

// The qualified name is needed: inside this namespace plain Error finds the function that builds
// an error line.
orvane::Error Fail(std::string text) { return orvane::Error::Of(std::move(text)); }

// The command `make` builds, or (when only the checks are wanted) a placeholder, so that
// Parse copies nothing out of the message.
template <bool kBuild, class Make>
orvane::Result<Command> Made(Make make) {
  if constexpr (kBuild) {
    return make();
  } else {
    return Command{};
  }
}

// The order of the checks decides which error the phone sees. A right click with count 4 is told
// of the count, since the range is checked before the button rule; with count 2 it is told that
// counted clicks need the left button.
template <bool kBuild>
orvane::Result<Command> DecodeClick(const Message& m) {
  const int button = IndexIn(kButtons, m.button);
  if (button < 0) return Fail("unsupported button " + QuoteText(m.button));
  const int action = IndexIn(kClickActions, m.action);
  if (action < 0) return Fail("unsupported action " + QuoteText(m.action));
  // Counts 0 and 1 go with every listed button and action; 2 and 3 need the left button and no
  // action.
  if (m.count < 0 || m.count > kMaxClickCount) return Fail("unsupported click count " + std::to_string(m.count));
  if (m.count > 1 && m.button != "left") return Fail("counted clicks only support left button");
  if (m.count > 1 && !m.action.empty()) return Fail("counted clicks cannot include action");
  return Made<kBuild>([&] { return Command{Click{static_cast<MouseButton>(button), static_cast<ClickKind>(action), m.count}}; });
}

template <bool kBuild>
orvane::Result<Command> DecodeKey(const Message& m) {
  if (m.key.empty()) return Fail("missing key");
  if (IndexIn(kKeyActions, m.action) < 0) return Fail("unsupported action " + QuoteText(m.action));
  if (m.key.size() > kMaxKeyBytes) return Fail("unsupported key");
  return Made<kBuild>([&] { return Command{Key{m.key}}; });
}

template <bool kBuild>
orvane::Result<Command> DecodeShortcut(const Message& m) {
  if (m.key.empty()) return Fail("missing key");
  if (m.modifiers.empty()) return Fail("missing modifiers");
  if (m.key.size() > kMaxKeyBytes) return Fail("unsupported key");
  if (m.modifiers.size() > kMaxModifiers ||
      std::any_of(m.modifiers.begin(), m.modifiers.end(), [](const std::string& mod) { return mod.size() > kMaxKeyBytes; })) {
    return Fail("unsupported modifiers");
  }
  return Made<kBuild>([&] { return Command{Shortcut{m.modifiers, m.key}}; });
}

template <bool kBuild>
orvane::Result<Command> DecodeGyro(const Message& m) {
  // Tested before the angles, so a calibration needs neither of them. Another action is not
  // refused here; it is treated as movement and needs both.
  if (m.action == "calibrate") return Made<kBuild>([&] { return Command{Gyro{.calibrate = true}}; });
  if (!m.pitch || !m.yaw) return Fail("missing pitch/yaw for gyro movement");
  return Made<kBuild>([&] { return Command{Gyro{.pitch = *m.pitch, .yaw = *m.yaw}}; });
}

// Reads the line's members into `m`; a line that is not one JSON object of the right shape
// gives "invalid json: " and a description of the fault.
orvane::Error Read(std::string_view line, Message& m) {
  // Each entry points into `m`, so the reader writes the values straight into the message. A new
  // message field needs an entry here to be filled.
  const JsonField fields[] = {
      {"type", &m.type},           {"x", &m.x},         {"y", &m.y},
      {"button", &m.button},       {"action", &m.action}, {"count", &m.count},
      {"key", &m.key},             {"modifiers", &m.modifiers}, {"appCode", &m.appCode},
      {"state", &m.state},         {"laserState", &m.laserState}, {"pitch", &m.pitch},
      {"yaw", &m.yaw},
  };
  return ReadJsonObject(line, fields).Wrap("invalid json");
}

template <bool kBuild>
orvane::Result<Command> Decode(const Message& m) {
  const std::string_view type = m.type;
  if (type == "move" || type == "scroll") {
    if (!m.x || !m.y) return Fail("missing x/y");
    if (type == "move") return Made<kBuild>([&] { return Command{Move{*m.x, *m.y}}; });
    return Made<kBuild>([&] { return Command{Scroll{*m.x, *m.y}}; });
  }
  if (type == "click") return DecodeClick<kBuild>(m);
  if (type == "key") return DecodeKey<kBuild>(m);
  if (type == "shortcut") return DecodeShortcut<kBuild>(m);
  if (type == "ping") return Made<kBuild>([&] { return Command{Ping{}}; });
  // The app code is not compared here, so a hello with a wrong or empty one still decodes; the
  // connection checks it with IsCompatibleAppCode.
  if (type == "hello") return Made<kBuild>([&] { return Command{Hello{m.appCode}}; });
  if (type == "probe") return Made<kBuild>([&] { return Command{Probe{}}; });
  if (type == "laser") {
    // An absent state is empty and found at 0, so it passes; "off" gives 2.
    const int state = IndexIn(kLaserStates, m.state);
    if (state < 0) return Fail("unsupported laser state " + QuoteText(m.state));
    return Made<kBuild>([&] { return Command{Laser{static_cast<protocol::LaserState>(state)}}; });
  }
  if (type == "gyro") return DecodeGyro<kBuild>(m);
  // A line without a type ends up here too, with an empty text quoted.
  return Fail("unsupported type " + QuoteText(m.type));
}

}  // namespace

// Qualified because plain Decode would name this member function, not the template.
orvane::Result<Command> Message::Decode() const { return protocol::Decode<true>(*this); }

orvane::Result<Message> Parse(std::string_view line) {
  // Decoded in place in the result, which every path returns, so the filled message is
  // never moved. (A blank default-initialised message is cheaper to move in than Message{},
  // which the compiler zero-fills.)
  Message blank;
  orvane::Result<Message> out{std::move(blank)};
  const Message& m = out.Value();
  // `m` refers to the message held inside `out`, so nothing may read it once `out` has been given
  // an error. The command from the check is a placeholder and is dropped; only its failure
  // matters.
  if (orvane::Error err = Read(line, out.Value()); err.Failed()) {
    out = std::move(err);
  } else if (auto checked = Decode<false>(m); checked.Failed()) {
    out = checked.Error();
  }
  return out;
}

orvane::Result<Command> ParseCommand(std::string_view line) {
  Message m;
  if (orvane::Error err = Read(line, m); err.Failed()) return err;
  return m.Decode();
}

namespace {
// A character of an HTTP token (a method, a header field name).
bool IsTokenChar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}
}  // namespace

bool SpeaksHttp(std::string_view line) {
  std::size_t token = 0;
  while (token < line.size() && IsTokenChar(line[token])) ++token;
  if (token == 0 || token == line.size()) return false;
  if (line[token] == ':') return true;  // a header line
  if (line[token] != ' ') return false;
  // The request line: a target without spaces, then the version.
  const std::size_t target = token + 1;
  const std::size_t space = line.find(' ', target);
  if (space == std::string_view::npos || space == target) return false;
  const std::string_view version = line.substr(space + 1);
  return version.size() > 5 && version.substr(0, 5) == "HTTP/" && version[5] >= '0' && version[5] <= '9';
}

// Filled during start-up, unlike the compile-time kAppCode, so another file's static initialiser
// may run before it and must not rely on it.
const std::vector<std::string> CompatibleAppCodes = {std::string(kAppCode)};

std::string_view AppCode() { return kAppCode; }

bool IsCompatibleAppCode(std::string_view appCode) {
  return std::find(CompatibleAppCodes.begin(), CompatibleAppCodes.end(), appCode) != CompatibleAppCodes.end();
}

namespace {
// The members are views: the texts behind them must live until this returns. Their order in the
// calls below does not matter, as the writer sorts the keys.
std::string Line(std::vector<std::pair<std::string_view, std::string_view>> members) {
  return WriteJsonObject(std::move(members)) + "\n";
}
}  // namespace

std::string Welcome(std::string_view deviceName, std::string_view hostOS) {
  return WelcomeFor(kAppCode, deviceName, hostOS);
}

std::string WelcomeFor(std::string_view appCode, std::string_view deviceName, std::string_view hostOS) {
  return Line({{"appCode", appCode}, {"deviceName", deviceName}, {"hostOS", hostOS}, {"type", "welcome"}});
}

std::string Connected(std::string_view hostOS) { return ConnectedFor(kAppCode, hostOS); }

std::string ConnectedFor(std::string_view appCode, std::string_view hostOS) {
  return Line({{"appCode", appCode}, {"hostOS", hostOS}, {"type", "connected"}});
}

// Takes the code as an argument so that the connection can answer with the one its phone sent in
// the hello.
std::string PongFor(std::string_view appCode, std::string_view hostOS) {
  return Line({{"appCode", appCode}, {"hostOS", hostOS}, {"type", "pong"}});
}

// The message may quote what the phone sent: the writer escapes a line break in it as \n, so the
// reply stays one line.
std::string Error(std::string_view message) { return Line({{"message", message}, {"type", "error"}}); }

}  // namespace orvane::protocol
