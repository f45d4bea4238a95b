/*
 * Feeds MonitorsFromState hand-written monitor states and compares the whole resulting list, order
 * included. Read wraps three text fragments (the connected monitors, the logical monitors that
 * place them, and the global properties) into one GVariant and hands it over. The first two tests
 * share kMonitors and vary only the logical monitors and the layout mode, so any difference in
 * their results comes from those. The last test passes input of the wrong shape.
 */
#include "laser/gnome/display_config.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::laser::gnome {
namespace {

// GetCurrentState's reply from its text form.
std::vector<Monitor> Read(const std::string& monitors, const std::string& logical, const std::string& props) {
  const std::string text = "(uint32 7, " + monitors + ", " + logical + ", " + props + ")";
  GError* err = nullptr;
  // Without the full type the parser would have to infer one from the text. The reference returned
  // is not floating, so the unref below is what frees it.
  GVariant* v = g_variant_parse(G_VARIANT_TYPE("(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})"),
                                text.c_str(), nullptr, nullptr, &err);
  // EXPECT does not stop the test: bad text is reported with the parser's message, then Read
  // returns an empty list.
  EXPECT_NE(v, nullptr) << (err ? err->message : "");
  if (v == nullptr) {
    g_error_free(err);
    return {};
  }
  std::vector<Monitor> out = MonitorsFromState(v);
  g_variant_unref(v);
  return out;
}

// A built-in 2880x1800 panel, its current mode second, and a 1920x1200 monitor; HDMI-1 also
// has a mirror (DP-2), and DP-3 is connected but off (no current mode).
const std::string kMonitors =
    "[(('eDP-1', 'BOE', '0x095f', '0x00000000'),"
    "  [('2880x1800@90', 2880, 1800, 90.0, 2.0, [1.0, 2.0], {'is-preferred': <true>}),"
    "   ('2880x1800@60', 2880, 1800, 60.0, 2.0, [1.0, 2.0], {'is-current': <true>})],"
    "  {'display-name': <'Built-in display'>, 'is-builtin': <true>}),"
    " (('HDMI-1', 'DEL', 'DELL U2415', 'ABC123'),"
    "  [('1920x1200@60', 1920, 1200, 60.0, 1.0, [1.0], {'is-current': <true>})],"
    "  {'display-name': <'Dell 24\"'>}),"
    " (('DP-2', 'GSM', 'LG', '1'),"
    "  [('1920x1200@60', 1920, 1200, 60.0, 1.0, [1.0], {'is-current': <true>})], @a{sv} {}),"
    " (('DP-3', 'ACR', 'X', '2'), [('1920x1080@60', 1920, 1080, 60.0, 1.0, [1.0], @a{sv} {})], @a{sv} {})]";

// With layout-mode 1 the 2880x1800 panel at scale 2.0 becomes 1440x900. Transform 1 swaps
// 1920x1200 to 1200x1920. The mirror DP-2 adds no entry of its own, and the logical monitor
// holding only DP-3 is dropped because no mode there is current.
TEST(MonitorsFromState, LogicalLayoutDividesByTheScaleAndRotationTurns) {
  const std::vector<Monitor> got =
      Read(kMonitors,
           "[(0, 0, 2.0, uint32 0, true, [('eDP-1', 'BOE', '0x095f', '0x00000000')], @a{sv} {}),"
           " (1440, 0, 1.0, uint32 1, false, [('HDMI-1', 'DEL', 'DELL U2415', 'ABC123'), ('DP-2', 'GSM', 'LG', '1')],"
           "  @a{sv} {}),"
           " (2640, 0, 1.0, uint32 0, false, [('DP-3', 'ACR', 'X', '2')], @a{sv} {})]",
           "{'layout-mode': <uint32 1>}");
  const std::vector<Monitor> want = {
      {"eDP-1:BOE:0x095f:0x00000000", "Built-in display", {0, 0, 1440, 900}, true, false},
      {"HDMI-1:DEL:DELL U2415:ABC123", "Dell 24\"", {1440, 0, 1200, 1920}, false, false},
  };
  EXPECT_EQ(got, want);
}

// Here scale 2.0 leaves the panel at 2880x1800. DP-3 comes first in its logical monitor but has no
// current mode, so DP-2 stands for it, still marked primary.
TEST(MonitorsFromState, PhysicalLayoutKeepsTheModesSizeAndAMirrorWithoutANameTakesItsConnector) {
  const std::vector<Monitor> got =
      Read(kMonitors,
           "[(0, 0, 2.0, uint32 0, false, [('eDP-1', 'BOE', '0x095f', '0x00000000')], @a{sv} {}),"
           " (2880, 0, 1.0, uint32 0, true, [('DP-3', 'ACR', 'X', '2'), ('DP-2', 'GSM', 'LG', '1')], @a{sv} {})]",
           "{'layout-mode': <uint32 2>}");
  const std::vector<Monitor> want = {
      {"eDP-1:BOE:0x095f:0x00000000", "Built-in display", {0, 0, 2880, 1800}, false, false},
      {"DP-2:GSM:LG:1", "DP-2", {2880, 0, 1920, 1200}, true, false},
  };
  EXPECT_EQ(got, want);
  // Without a layout-mode property the positions are physical pixels too.
  EXPECT_EQ(Read(kMonitors,
                 "[(0, 0, 2.0, uint32 0, false, [('eDP-1', 'BOE', '0x095f', '0x00000000')], @a{sv} {}),"
                 " (2880, 0, 1.0, uint32 0, true, [('DP-3', 'ACR', 'X', '2'), ('DP-2', 'GSM', 'LG', '1')], @a{sv} {})]",
                 "@a{sv} {}"),
            want);
}

TEST(MonitorsFromState, AnotherReplyGivesNoMonitors) {
  EXPECT_TRUE(MonitorsFromState(nullptr).empty());
  // g_variant_new returns a floating reference; sinking it makes the test the owner, so the unref
  // below balances it.
  GVariant* other = g_variant_ref_sink(g_variant_new("(u)", 7u));
  EXPECT_TRUE(MonitorsFromState(other).empty());
  g_variant_unref(other);
}

}  // namespace
}  // namespace orvane::laser::gnome
