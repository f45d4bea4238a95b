#pragma once
// What a Wayland compositor says about its outputs, turned into the overlay's monitors, and
// where on them the dot's surface goes. No Wayland header: the window fills these in from
// wl_output and xdg-output events.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "laser/monitor.h"

namespace orvane::laser::wayland {

struct OutputInfo {
  std::string name;         // the connector ("DP-1"), from wl_output or xdg-output
  std::string make;         // from the monitor's EDID where the compositor has one
  std::string model;
  Rect logical;             // in the compositor's layout, xdg-output's logical position and size
  bool done = false;        // the compositor has sent the whole description once
};

// The monitors of the outputs described so far, in the compositor's order. The id is the
// connector's name and a digest of the make and model, which survive an unplug and a new
// layout; the name a person sees is the model, else the connector. Wayland has no primary
// output: the one at the layout's origin counts as primary (else the first), as on an X
// server without one. Whether a full-screen window covers an output is not told to clients.
std::vector<Monitor> MonitorsOf(const std::vector<OutputInfo>& outputs);

// Where the dot's surface goes for a window at (left, top) of the desktop: the output
// holding the window's centre (an index into `outputs`) and the offsets from that output's
// top-left corner; without such an output, none and the desktop position itself.
struct SurfacePlace {
  std::optional<size_t> output;
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const SurfacePlace&) const = default;
};
SurfacePlace PlaceOnOutputs(const std::vector<OutputInfo>& outputs, int32_t left, int32_t top);

// Draws the dot with its box's top-left corner at (left, top) into `pixels` (premultiplied
// ARGB rows of `width` x `height`, what falls outside is left out): the X server's fill of a
// kDotSize arc in red, as the X11 window shows it. Unlit, the whole box becomes transparent.
void PaintDot(uint32_t* pixels, int32_t width, int32_t height, int32_t left, int32_t top, bool lit);

}  // namespace orvane::laser::wayland
