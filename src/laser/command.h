#pragma once
// One queued request for the overlay thread, held in the queue by value.
#include <string>

namespace orvane::laser {

struct command {
  std::string kind;  // "show", "hide", "move" or "calibrate"; anything else is ignored
  double pitch = 0;  // horizontal delta of a "move", as received
  double yaw = 0;    // vertical delta of a "move", as received
};

}  // namespace orvane::laser
