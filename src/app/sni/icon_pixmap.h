#pragma once
// The images of an ICO file as a status notifier item carries them: 32-bit ARGB pixels in
// network byte order (A, R, G, B bytes), rows from the top.
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace orvane::app {

struct IconPixmap {
  int width = 0, height = 0;
  std::string argb;  // width * height * 4 bytes
};

// Decodes one DIB image of an ICO file (the header, the colour bitmap and the AND mask),
// 1, 4, 8, 24 or 32 bits per pixel, uncompressed. PNG images and other encodings are
// refused with an error naming them.
Result<IconPixmap> DecodeIcoDib(std::string_view dib);

// Every image of the file that decodes, one per size (the deepest colour among equals),
// smallest first; "no usable image in the icon file" if none does.
Result<std::vector<IconPixmap>> IcoPixmaps(std::string_view file);

}  // namespace orvane::app
