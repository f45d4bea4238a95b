/*
 * Decodes the directory of an ICO file and chooses one image from it. ParseIco reads the
 * multi-byte numbers through ReadLe and fails as a whole if one entry is bad, so each offset and
 * size it returns can slice the same bytes. PickIcoEntry then ranks such entries by width and
 * colour depth.
 */
#include "app/ico_file.h"

#include <cstdint>

#include "support/log.h"

namespace orvane::app {

uint32_t ReadLe(std::string_view b, size_t at, size_t n) {
  uint32_t v = 0;
  // Going through unsigned char stops bytes from 0x80 up from sign-extending into the higher bits;
  // 0x34 0x12 reads as 0x1234.
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}


Result<std::vector<IcoEntry>> ParseIco(std::string_view file) {
  constexpr size_t kHeader = 6, kEntry = 16;
  if (file.size() < kHeader || ReadLe(file, 0, 2) != 0 || ReadLe(file, 2, 2) != 1) return Error::Of("not an icon file");
  size_t count = ReadLe(file, 4, 2);
  if (count == 0 || file.size() < kHeader + count * kEntry) return Error::Of("not an icon file");
  std::vector<IcoEntry> entries;
  for (size_t i = 0; i < count; ++i) {
    size_t at = kHeader + i * kEntry;
    IcoEntry e;
    e.width = file[at] == 0 ? 256 : static_cast<unsigned char>(file[at]);
    e.height = file[at + 1] == 0 ? 256 : static_cast<unsigned char>(file[at + 1]);
    e.bitCount = static_cast<int>(ReadLe(file, at + 6, 2));
    e.size = ReadLe(file, at + 8, 4);
    e.offset = ReadLe(file, at + 12, 4);
    // Sizes are 32-bit, so the sum cannot overflow a 64-bit size_t.
    if (e.size == 0 || e.offset > file.size() || e.size > file.size() - e.offset)
      return Error::Of(log::Format("icon entry %d out of bounds", static_cast<int>(i)));
    entries.push_back(e);
  }
  return entries;
}

size_t PickIcoEntry(const std::vector<IcoEntry>& entries, int size) {
  // An empty list also gives 0, so the caller must not index with the result unless it has
  // entries.
  size_t best = 0;
  auto better = [size](const IcoEntry& a, const IcoEntry& b) {  // is a better than b?
    bool aFits = a.width >= size, bFits = b.width >= size;
    if (aFits != bFits) return aFits;
    // For size 20, widths 16, 32 and 48 give 32; for size 64 none fits, so 48 wins.
    if (a.width != b.width) return aFits ? a.width < b.width : a.width > b.width;
    return a.bitCount > b.bitCount;
  };
  for (size_t i = 1; i < entries.size(); ++i)
    if (better(entries[i], entries[best])) best = i;
  return best;
}

}  // namespace orvane::app
