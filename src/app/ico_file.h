#pragma once
// Reading the directory of an ICO file, so the tray can pick the image that suits its icon
// size. Every entry is checked against the file's length before anyone touches its bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace orvane::app {

struct IcoEntry {
  int width = 0, height = 0;  // 256 where the file says 0
  int bitCount = 0;
  size_t offset = 0, size = 0;  // of the image data (a DIB or a PNG) within the file
};

// The `n` (at most 4) bytes at `at` as a little-endian number; the caller checks the bounds.
uint32_t ReadLe(std::string_view bytes, size_t at, size_t n);

// "not an icon file" for anything but a type-1 ICO with at least one entry; "icon entry %d
// out of bounds" when an entry's data lies outside the file.
Result<std::vector<IcoEntry>> ParseIco(std::string_view file);

// Index of the entry to draw at `size` pixels: the smallest square entry at least that big
// (the largest if none is), the deepest colour among equals.
size_t PickIcoEntry(const std::vector<IcoEntry>& entries, int size);

}  // namespace orvane::app
