#include "protocol/motion.h"

#include <cstdint>

#include "protocol/flat_object_reader.h"

namespace orvane::protocol {

namespace {

// Takes the three members and stops the reading at anything else; the flat reader's rules
// (plain strings, numbers converted as Parse converts them) do the rest.
class MotionHandler {
 public:
  bool StartObject() { return true; }
  bool Key(const char* data, unsigned size, bool) {
    const std::string_view key(data, size);
    if (key == "type") {
      key_ = kType;
    } else if (key == "x") {
      key_ = kX;
    } else if (key == "y") {
      key_ = kY;
    } else {
      return false;
    }
    if (seen_ & key_) return false;  // a repeated key: Parse's rules decide
    seen_ |= key_;
    return true;
  }
  bool String(const char* data, unsigned size, bool) {
    const std::string_view value(data, size);
    if (key_ != kType || (value != "move" && value != "scroll")) return false;
    motion_.scroll = value == "scroll";
    return true;
  }
  bool Int64(int64_t v) { return number(static_cast<double>(v)); }
  bool ExactDouble(double v) { return number(v); }
  bool Bool(bool) { return false; }
  bool StartArray() { return false; }
  bool EndArray(unsigned) { return false; }
  bool Null() { return false; }
  bool EndObject(unsigned) { return seen_ == (kType | kX | kY); }

  const Motion& motion() const { return motion_; }

 private:
  static constexpr unsigned kType = 1, kX = 2, kY = 4;

  bool number(double v) {
    if (key_ == kX) {
      motion_.x = v;
    } else if (key_ == kY) {
      motion_.y = v;
    } else {
      return false;
    }
    return true;
  }

  Motion motion_;
  unsigned key_ = 0;
  unsigned seen_ = 0;
};

// The compact form, with the keys in the usual order and no blanks, read straight; empty
// for anything else.
std::optional<Motion> compact(std::string_view line) {
  static constexpr std::string_view kMove = R"({"type":"move","x":)";
  static constexpr std::string_view kScroll = R"({"type":"scroll","x":)";
  static constexpr std::string_view kY = R"(,"y":)";
  Motion m;
  std::size_t head = 0;
  if (line.starts_with(kMove)) {
    head = kMove.size();
  } else if (line.starts_with(kScroll)) {
    head = kScroll.size();
    m.scroll = true;
  } else {
    return std::nullopt;
  }
  const char* p = line.data() + head;
  const char* const end = line.data() + line.size();
  flat::Number x, y;
  if (!flat::ReadNumber(p, end, x)) return std::nullopt;
  if (static_cast<std::size_t>(end - p) < kY.size() || std::string_view(p, kY.size()) != kY) return std::nullopt;
  p += kY.size();
  if (!flat::ReadNumber(p, end, y)) return std::nullopt;
  if (end - p != 1 || *p != '}') return std::nullopt;
  m.x = x.integer ? static_cast<double>(x.i) : x.d;
  m.y = y.integer ? static_cast<double>(y.i) : y.d;
  return m;
}

}  // namespace

std::optional<Motion> ParseMotion(std::string_view line) {
  if (auto m = compact(line)) return m;
  MotionHandler handler;
  if (!flat::ReadObject(line, handler)) return std::nullopt;
  return handler.motion();
}

}  // namespace orvane::protocol
