// ParseMotion takes the plain move and scroll lines, and what it gives is what Parse gives.
#include "protocol/motion.h"

#include <gtest/gtest.h>

#include <cstring>

#include "protocol/messages.h"

namespace orvane::protocol {
namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Case {
  std::string line;
  // False means only that ParseMotion leaves the line to Parse, not that the line is bad: with x
  // given twice, Parse still makes a message and keeps the last value.
  bool taken;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.line; }

class ParseMotionTest : public testing::TestWithParam<Case> {};

TEST_P(ParseMotionTest, AgreesWithParse) {
  const Case& c = GetParam();
  const auto motion = ParseMotion(c.line);
  ASSERT_EQ(motion.has_value(), c.taken);
  // A line that was rightly left alone is done here; the rest needs a motion to compare.
  if (!motion) return;
  const bool scroll = std::holds_alternative<Scroll>(*motion);
  // Both alternatives have x and y, so one generic lambda serves for either and returns the same
  // pair type.
  const auto [x, y] = std::visit([](const auto& m) { return std::pair{m.x, m.y}; }, *motion);
  auto parsed = Parse(c.line);
  ASSERT_TRUE(parsed.Ok()) << parsed.Error().Text();
  // Both optionals must be set before they are dereferenced below.
  ASSERT_TRUE(parsed->x && parsed->y);
  EXPECT_TRUE(SameBits(*parsed->x, x)) << *parsed->x << " " << x;
  EXPECT_TRUE(SameBits(*parsed->y, y)) << *parsed->y << " " << y;
  // Nothing else set.
  const Message& m = *parsed;
  EXPECT_EQ(m.type, scroll ? "scroll" : "move");
  EXPECT_TRUE(m.button.empty() && m.action.empty() && m.key.empty() && m.modifiers.empty() && m.appCode.empty() &&
              m.state.empty() && m.laserState.empty() && m.count == 0 && !m.pitch && !m.yaw);
  // And the typed command is the same.
  auto command = ParseCommand(c.line);
  ASSERT_TRUE(command.Ok());
  EXPECT_EQ(std::holds_alternative<Scroll>(*command), scroll);
  // std::visit needs one return type for all alternatives, so it is spelled out; a command without
  // an x member yields 0,0.
  const auto [cx, cy] = std::visit(
      [](const auto& m) -> std::pair<double, double> {
        if constexpr (requires { m.x; }) return {m.x, m.y};
        return {};
      },
      *command);
  EXPECT_TRUE(SameBits(cx, x) && SameBits(cy, y));
}

// The numbers probe rounding and sign: 999999999999999999 needs more than the 53 bits of a double
// and rounds to 1e18, and 1e22 is the largest power of ten that a double holds exactly.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseMotionTest,
    testing::Values(
        Case{R"({"type":"move","x":1.25,"y":-0.5})", true},
        Case{R"({"type":"scroll","x":0,"y":-3})", true},
        Case{R"( { "y" : 2e-3 , "x":-0, "type" : "move" } )", true},
        Case{R"({"x":-0.0,"y":1e22,"type":"scroll"})", true},
        Case{R"({"type":"move","x":999999999999999999,"y":0.00000000000001})", true},
        Case{R"({"type":"move","x":-0,"y":1E-22})", true},
        Case{R"({"type":"scroll","x":12345678901234.5,"y":-7e+2})", true},
        Case{R"({"type":"move","x":1,"y":2} )", true},
        Case{R"({"type":"move","x":01,"y":2})", false},
        Case{R"({"type":"move","x":1,"y":2}})", false},
        Case{R"({"type":"move","x":1,"y":2,})", false},
        // Parse decides these.
        Case{R"({"type":"move","x":1})", false},                      // "missing x/y"
        Case{R"({"type":"move","x":1,"y":null})", false},
        Case{R"({"type":"move","x":1,"y":2,"x":3})", false},          // repeated key
        Case{R"({"type":"move","X":1,"y":2})", false},                // letter case
        Case{R"({"type":"Move","x":1,"y":2})", false},
        Case{R"({"type":"mov\u0065","x":1,"y":2})", false},
        Case{R"({"type":"move","x":"1","y":2})", false},
        Case{R"({"type":"move","x":true,"y":2})", false},
        Case{R"({"type":"move","x":1,"y":2,"button":"left"})", false},
        Case{R"({"type":"click","x":1,"y":2})", false},
        Case{R"({"type":"move","x":1e400,"y":2})", false},
        Case{R"({"type":"move","x":1,"y":2}x)", false},
        Case{R"({"type":"move","x":[1],"y":2})", false}));

}  // namespace
}  // namespace orvane::protocol
