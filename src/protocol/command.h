#pragma once
// What a phone's line asks for, decoded once where it enters: one alternative per message
// type, with the wire's names already turned into enums and its optional fields settled.
// Parse's checks (messages.h) and the motion fast path (motion.h) both end here, and
// everything past the protocol works on these types only.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "input/mouse_button.h"

namespace orvane::protocol {

using input::MouseButton;

struct Move {
  double x = 0, y = 0;
};
struct Scroll {
  double x = 0, y = 0;
};
using Motion = std::variant<Move, Scroll>;

enum class ClickKind { Click, Down, Up, Double };
struct Click {
  MouseButton button = MouseButton::Left;
  ClickKind kind = ClickKind::Click;
  // 0 to 3; above 1 only for a plain left click.
  int64_t count = 0;
};
struct Key {
  std::string key;  // never empty
};
struct Shortcut {
  std::vector<std::string> modifiers;  // never empty
  std::string key;                     // never empty
};
// "laser" with "state" "on", "off" or absent (which changes nothing).
enum class LaserState { None, On, Off };
struct Laser {
  LaserState state = LaserState::None;
};
// A gyro step of the laser dot, or a calibration (which recentres it).
struct Gyro {
  bool calibrate = false;
  double pitch = 0, yaw = 0;
};
struct Hello {
  std::string appCode;
};
struct Ping {};
struct Probe {};

using Command = std::variant<Move, Scroll, Click, Key, Shortcut, Laser, Gyro, Hello, Ping, Probe>;

}  // namespace orvane::protocol
