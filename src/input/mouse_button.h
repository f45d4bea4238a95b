#pragma once
// The three mouse buttons, as the phone names them and as the desktop presses them.
#include <cstdint>
#include <string_view>

namespace orvane::input {

enum class MouseButton { Left, Right, Middle };

// Which press or release of a button, counted per button over every connection.
using ButtonGeneration = uint64_t;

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
