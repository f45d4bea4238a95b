#pragma once
// The three mouse buttons, as the phone names them and as the desktop presses them.
#include <string_view>

namespace orvane::input {

enum class MouseButton { Left, Right, Middle };

// "left", "right" or "middle".
constexpr std::string_view ButtonName(MouseButton button) {
  switch (button) {
    case MouseButton::Right:
      return "right";
    case MouseButton::Middle:
      return "middle";
    case MouseButton::Left:
      break;
  }
  return "left";
}

}  // namespace orvane::input
