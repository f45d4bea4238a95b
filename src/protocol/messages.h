#pragma once
// The control protocol: one JSON object per line in each direction. The phone sends
// messages (decoded by Parse); the server answers with welcome, connected, pong and error
// lines (built by the functions below). Nothing here keeps state or does input/output.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/command.h"
#include "support/result.h"

namespace orvane::protocol {

// One decoded line from the phone. Optional floats tell a missing value from a present 0;
// count does not (absent, null and 0 are the same).
struct Message {
  std::string type;
  std::optional<double> x, y;
  std::string button, action;
  int64_t count = 0;
  std::string key;
  std::vector<std::string> modifiers;
  std::string appCode, state, laserState;
  std::optional<double> pitch, yaw;

  // Checks the fields the message's type needs (the first rule that fails gives the error)
  // and gives the typed command.
  orvane::Result<Command> Decode() const;
};

// Decodes and validates one line (without its terminator). A line that is not one JSON
// object of the right shape fails with "invalid json: " and a description of the fault; a
// decoded message that fails Decode's checks returns that error unchanged.
orvane::Result<Message> Parse(std::string_view line);
// The same line as its typed command: the same acceptance and the same errors as Parse.
orvane::Result<Command> ParseCommand(std::string_view line);

// Whether the line is one a web browser sends and the phone app never does: an HTTP request
// line (a method token, a space, a target, a space and "HTTP/" with a digit, which covers
// HTTP/1.x, a WebSocket upgrade, a preflight and the HTTP/2 preface "PRI * HTTP/2.0") or a
// header line (a field name and a colon). The line comes without its line feed or the
// carriage return before it.
bool SpeaksHttp(std::string_view line);

// The app codes accepted from a phone's "hello": exactly one, the app code.
extern const std::vector<std::string> CompatibleAppCodes;
// The app code announced in every greeting: 27 printable ASCII characters.
std::string_view AppCode();
// True when appCode equals an entry of CompatibleAppCodes byte for byte.
bool IsCompatibleAppCode(std::string_view appCode);

// Reply lines: compact JSON objects whose values are all strings, keys in byte order,
// each ending with "\n".
std::string Welcome(std::string_view deviceName, std::string_view hostOS);
std::string WelcomeFor(std::string_view appCode, std::string_view deviceName, std::string_view hostOS);
std::string Connected(std::string_view hostOS);
std::string ConnectedFor(std::string_view appCode, std::string_view hostOS);
std::string PongFor(std::string_view appCode, std::string_view hostOS);
std::string Error(std::string_view message);

}  // namespace orvane::protocol
