#pragma once
// The requests the overlay thread carries out, queued by value.
#include <functional>
#include <variant>

namespace orvane::laser {

struct Show {};
struct Hide {};
// Puts the dot back in the centre of the screen.
struct Calibrate {};
// A gyro step: the deltas as received.
struct Move {
  double pitch = 0;  // horizontal
  double yaw = 0;    // vertical
};

using Command = std::variant<Show, Hide, Calibrate, Move>;

// Where commands are sent: the program's overlay service, or a recorder in tests.
using CommandSink = std::function<void(Command)>;

}  // namespace orvane::laser
