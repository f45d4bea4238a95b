/*
 * Decodes motion lines in two stages. Compact compares the text with the exact layout and reads
 * two numbers; when that fails, MotionHandler takes the same members in another order or spacing
 * through the flat reader's callbacks. An empty result is no error: the caller then passes the
 * line to ParseCommand, which also words the errors.
 */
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
  // The key is checked as well as the value, so "x":"move" is turned away instead of setting the
  // kind.
  bool String(const char* data, unsigned size, bool) {
    const std::string_view value(data, size);
    if (key_ != kType || (value != "move" && value != "scroll")) return false;
    scroll_ = value == "scroll";
    return true;
  }
  bool Int64(int64_t v) { return Number(static_cast<double>(v)); }
  bool ExactDouble(double v) { return Number(v); }
  bool Bool(bool) { return false; }
  bool StartArray() { return false; }
  bool EndArray(unsigned) { return false; }
  bool Null() { return false; }
  // All three bits must be set, 1 + 2 + 4 = 7: an object with only "type" and "x" gives 3 and is
  // turned down.
  bool EndObject(unsigned) { return seen_ == (kType | kX | kY); }

  // Meaningful only once ReadObject has succeeded; before that a coordinate may still be its
  // initial 0.
  protocol::Motion Motion() const {
    if (scroll_) return Scroll{x_, y_};
    return Move{x_, y_};
  }

 private:
  static constexpr unsigned kType = 1, kX = 2, kY = 4;

  bool Number(double v) {
    if (key_ == kX) {
      x_ = v;
    } else if (key_ == kY) {
      y_ = v;
    } else {
      return false;
    }
    return true;
  }

  bool scroll_ = false;
  double x_ = 0, y_ = 0;
  unsigned key_ = 0;
  unsigned seen_ = 0;
};

// The compact form, with the keys in the usual order and no blanks, read straight; empty
// for anything else.
std::optional<Motion> Compact(std::string_view line) {
  static constexpr std::string_view kMove = R"({"type":"move","x":)";
  static constexpr std::string_view kScroll = R"({"type":"scroll","x":)";
  static constexpr std::string_view kY = R"(,"y":)";
  bool scroll = false;
  std::size_t head = 0;
  if (line.starts_with(kMove)) {
    head = kMove.size();
  } else if (line.starts_with(kScroll)) {
    head = kScroll.size();
    scroll = true;
  } else {
    return std::nullopt;
  }
  const char* p = line.data() + head;
  const char* const end = line.data() + line.size();
  flat::Number x, y;
  if (!flat::ReadNumber(p, end, x)) return std::nullopt;
  // The length is compared first, so the view never reaches past the end of the line.
  if (static_cast<std::size_t>(end - p) < kY.size() || std::string_view(p, kY.size()) != kY) return std::nullopt;
  p += kY.size();
  if (!flat::ReadNumber(p, end, y)) return std::nullopt;
  // Exactly the closing brace may be left; a blank or a further member after "y" sends the line to
  // the second stage.
  if (end - p != 1 || *p != '}') return std::nullopt;
  // Whole numbers arrive as integers and are converted here, as Int64 does in the handler, so both
  // stages give the same value.
  const double dx = x.integer ? static_cast<double>(x.i) : x.d;
  const double dy = y.integer ? static_cast<double>(y.i) : y.d;
  if (scroll) return Scroll{dx, dy};
  return Move{dx, dy};
}

}  // namespace

std::optional<Motion> ParseMotion(std::string_view line) {
  if (auto m = Compact(line)) return m;
  MotionHandler handler;
  if (!flat::ReadObject(line, handler)) return std::nullopt;
  return handler.Motion();
}

}  // namespace orvane::protocol
