/*
 * Converts between the compositor's layout and the overlay's desktop coordinates, and rasterises
 * the dot. MonitorsOf and PlaceOnOutputs both pass over outputs not yet fully described. The
 * functions keep no state, so callers pass the current outputs each time.
 */
#include "laser/wayland/outputs.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "laser/placement.h"

namespace orvane::laser::wayland {

namespace {

// FNV-1a, 32 bits: a short stable digest for the monitor's id.
uint32_t Digest(const std::string& text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

bool Holds(const Rect& r, int32_t x, int32_t y) {
  // Right and bottom edges are exclusive, so a point on the seam of two adjacent outputs belongs
  // to one of them.
  return x >= r.left && y >= r.top && int64_t{x} < int64_t{r.left} + r.width && int64_t{y} < int64_t{r.top} + r.height;
}

// The first and last lit column of each row of the X server's 14x14 arc fill (measured on
// its shaped dot window).
constexpr std::array<std::array<int, 2>, kDotSize> kDotRows = {{
    {7, 7}, {4, 10}, {3, 11}, {2, 12}, {1, 13}, {1, 13}, {1, 13},
    {0, 13}, {1, 13}, {1, 13}, {1, 13}, {2, 12}, {3, 11}, {4, 10},
}};
constexpr uint32_t kRed = 0xFFFF0000u;

}  // namespace

std::vector<Monitor> MonitorsOf(const std::vector<OutputInfo>& outputs) {
  std::vector<Monitor> out;
  for (const OutputInfo& o : outputs) {
    // Skipping makes an index into the result differ from one into outputs.
    if (!o.done || o.logical.width <= 0 || o.logical.height <= 0) continue;
    char digest[9];
    // The newline keeps "AB" with "C" apart from "A" with "BC".
    std::snprintf(digest, sizeof digest, "%08x", Digest(o.make + "\n" + o.model));
    out.push_back(Monitor{o.name + ":" + digest, o.model.empty() ? o.name : o.model, o.logical, false, false});
  }
  size_t primary = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i].rect.left == 0 && out[i].rect.top == 0) {
      primary = i;
      break;
    }
  }
  if (!out.empty()) out[primary].primary = true;
  return out;
}

SurfacePlace PlaceOnOutputs(const std::vector<OutputInfo>& outputs, int32_t left, int32_t top) {
  const int32_t cx = left + kDotMargin;
  const int32_t cy = top + kDotMargin;
  for (size_t i = 0; i < outputs.size(); ++i) {
    const OutputInfo& o = outputs[i];
    // The centre decides, so offsets can be negative: with an output starting at 1920, left 1915
    // has its centre at 1922 and gives x = -5.
    if (o.done && Holds(o.logical, cx, cy)) return {i, left - o.logical.left, top - o.logical.top};
  }
  return {std::nullopt, left, top};
}

void PaintDot(uint32_t* pixels, int32_t width, int32_t height, int32_t left, int32_t top, bool lit) {
  for (int32_t row = 0; row < kDotSize; ++row) {
    const int64_t y = int64_t{top} + row;
    if (y < 0 || y >= height) continue;
    for (int32_t col = 0; col < kDotSize; ++col) {
      const int64_t x = int64_t{left} + col;
      if (x < 0 || x >= width) continue;
      const bool inDisc = col >= kDotRows[row][0] && col <= kDotRows[row][1];
      // Zero is written outside the disc too, so the box replaces what it covers; erase an old
      // position before drawing an overlapping new one.
      pixels[y * width + x] = lit && inDisc ? kRed : 0;
    }
  }
}

}  // namespace orvane::laser::wayland
