#include "app/sni/icon_pixmap.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include "app/ico_file.h"
#include "support/log.h"

namespace orvane::app {

namespace {
uint8_t byteAt(std::string_view b, size_t at) { return static_cast<uint8_t>(b[at]); }

constexpr int kMaxSide = 256;  // what an ICO directory can describe
}  // namespace

Result<IconPixmap> DecodeIcoDib(std::string_view dib) {
  if (dib.size() >= 8 && dib.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8))
    return Error::Of("png image not supported");
  if (dib.size() < 40) return Error::Of("truncated bitmap header");
  uint32_t headerSize = ReadLe(dib, 0, 4);
  if (headerSize < 40 || headerSize > dib.size()) return Error::Of("truncated bitmap header");
  // Signed fields: a negative height would be a top-down bitmap, which icons never are.
  auto width = static_cast<int32_t>(ReadLe(dib, 4, 4));
  auto doubleHeight = static_cast<int32_t>(ReadLe(dib, 8, 4));  // colour bitmap and mask
  int bits = static_cast<int>(ReadLe(dib, 14, 2));
  uint32_t compression = ReadLe(dib, 16, 4);
  uint32_t colorsUsed = ReadLe(dib, 32, 4);
  if (width <= 0 || width > kMaxSide || doubleHeight <= 0 || doubleHeight > 2 * kMaxSide || doubleHeight % 2 != 0)
    return Error::Of(log::Format("unsupported bitmap size %dx%d", width, doubleHeight / 2));
  // 32-bit images may say BI_BITFIELDS with the usual masks; the layout is the same.
  if (compression != 0 && !(compression == 3 && bits == 32))
    return Error::Of(log::Format("compressed bitmap (%u) not supported", compression));
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
    return Error::Of(log::Format("%d bits per pixel not supported", bits));

  const int w = width, h = doubleHeight / 2;
  size_t at = headerSize;
  if (compression == 3 && headerSize == 40) at += 12;  // the three masks follow the header
  std::vector<uint32_t> palette;
  if (bits <= 8) {
    size_t count = colorsUsed != 0 && colorsUsed < (1u << bits) ? colorsUsed : (1u << bits);
    if (dib.size() < at + 4 * count) return Error::Of("truncated bitmap palette");
    for (size_t i = 0; i < count; ++i) palette.push_back(ReadLe(dib, at + 4 * i, 4));
    at += 4 * count;
  }
  // Rows are padded to four bytes and stored bottom-up; sides of at most 256 keep every
  // product here far from overflow.
  const size_t stride = (static_cast<size_t>(w) * bits + 31) / 32 * 4;
  const size_t maskStride = (static_cast<size_t>(w) + 31) / 32 * 4;
  if (dib.size() < at + stride * h) return Error::Of("truncated bitmap");
  const size_t maskAt = at + stride * h;
  // The mask may be left out of 32-bit images, whose alpha says it all.
  const bool hasMask = dib.size() >= maskAt + maskStride * h;
  if (!hasMask && bits != 32) return Error::Of("truncated bitmap mask");

  IconPixmap out;
  out.width = w;
  out.height = h;
  out.argb.resize(static_cast<size_t>(w) * h * 4);
  bool anyAlpha = false;
  for (int y = 0; y < h; ++y) {
    const size_t row = at + stride * (h - 1 - y);
    for (int x = 0; x < w; ++x) {
      uint32_t bgra = 0;  // B, G, R, A from the low byte up
      if (bits == 32) {
        bgra = ReadLe(dib, row + 4 * x, 4);
      } else if (bits == 24) {
        bgra = ReadLe(dib, row + 3 * x, 3) | 0xff000000u;
      } else {
        size_t bitPos = static_cast<size_t>(x) * bits;
        unsigned index = (byteAt(dib, row + bitPos / 8) >> (8 - bits - bitPos % 8)) & ((1u << bits) - 1);
        bgra = (index < palette.size() ? palette[index] & 0x00ffffffu : 0) | 0xff000000u;
      }
      uint8_t alpha = static_cast<uint8_t>(bgra >> 24);
      if (bits == 32 && alpha != 0) anyAlpha = true;
      char* px = &out.argb[(static_cast<size_t>(y) * w + x) * 4];
      px[0] = static_cast<char>(alpha);
      px[1] = static_cast<char>((bgra >> 16) & 0xff);
      px[2] = static_cast<char>((bgra >> 8) & 0xff);
      px[3] = static_cast<char>(bgra & 0xff);
    }
  }
  // Without alpha (older 32-bit images, and all the others) the mask says which pixels show:
  // a set bit is transparent.
  if (hasMask && !anyAlpha) {
    for (int y = 0; y < h; ++y) {
      const size_t row = maskAt + maskStride * (h - 1 - y);
      for (int x = 0; x < w; ++x) {
        bool transparent = (byteAt(dib, row + x / 8) >> (7 - x % 8)) & 1;
        out.argb[(static_cast<size_t>(y) * w + x) * 4] = static_cast<char>(transparent ? 0 : 0xff);
      }
    }
  }
  return out;
}

Result<std::vector<IconPixmap>> IcoPixmaps(std::string_view file) {
  auto entries = ParseIco(file);
  if (!entries.Ok()) return entries.Error();
  std::map<std::pair<int, int>, std::pair<int, IconPixmap>> bySize;  // size -> (bits, image)
  for (const IcoEntry& e : *entries) {
    std::string_view dib = file.substr(e.offset, e.size);
    auto image = DecodeIcoDib(dib);
    if (!image.Ok()) continue;
    int bits = static_cast<int>(ReadLe(dib, 14, 2));  // the directory's own count is often 0
    auto key = std::make_pair(image->width, image->height);
    auto it = bySize.find(key);
    if (it == bySize.end() || it->second.first < bits) bySize[key] = {bits, std::move(*image)};
  }
  if (bySize.empty()) return Error::Of("no usable image in the icon file");
  std::vector<IconPixmap> out;
  for (auto& [size, image] : bySize) out.push_back(std::move(image.second));
  return out;
}

}  // namespace orvane::app
