#pragma once
// Generated Unicode data (see unicode_tables.py): the simple lower-case mapping and the
// upper-case letters, both sorted by code point.
#include <cstddef>
#include <cstdint>

namespace orvane::input::unicode {

// Code points lo, lo+stride, ..., hi map to themselves plus delta.
struct LowerRun {
  char32_t lo, hi;
  int32_t stride, delta;
};
struct UpperRange {
  char32_t lo, hi;
};

extern const LowerRun kLowerRuns[];
extern const std::size_t kLowerRunCount;
extern const UpperRange kUpperRanges[];
extern const std::size_t kUpperRangeCount;

}  // namespace orvane::input::unicode
