// The keys of a compositor's layout, read from maps xkbcommon builds as compositors do.
#include "input/wayland/layout_keys.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

namespace orvane::input::wayland {
namespace {

struct Case {
  const char* layout;
  uint32_t keysym;
  std::optional<LayoutKey> want;
};

class LayoutKeysTest : public ::testing::TestWithParam<Case> {};

TEST_P(LayoutKeysTest, FindsTheKeyAndShiftThatTypeTheKeysym) {
  const auto& c = GetParam();
  LayoutKeys keys;
  ASSERT_TRUE(keys.LoadLayout(c.layout));
  auto got = keys.Find(c.keysym);
  ASSERT_EQ(got.has_value(), c.want.has_value()) << c.layout << " " << std::hex << c.keysym;
  if (got) {
    EXPECT_EQ(got->code, c.want->code);
    EXPECT_EQ(got->shift, c.want->shift);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutKeysTest,
    ::testing::Values(Case{"us", XKB_KEY_a, LayoutKey{KEY_A, false}}, Case{"us", XKB_KEY_A, LayoutKey{KEY_A, true}},
                      Case{"us", XKB_KEY_exclam, LayoutKey{KEY_1, true}},
                      Case{"us", XKB_KEY_Return, LayoutKey{KEY_ENTER, false}},
                      Case{"us", XKB_KEY_XF86AudioPlay, LayoutKey{KEY_PLAYPAUSE, false}},
                      Case{"us", XKB_KEY_eacute, std::nullopt},
                      // French: a on the Q key, é unshifted on 2, 1 with Shift.
                      Case{"fr", XKB_KEY_a, LayoutKey{KEY_Q, false}}, Case{"fr", XKB_KEY_eacute, LayoutKey{KEY_2, false}},
                      Case{"fr", XKB_KEY_1, LayoutKey{KEY_1, true}},
                      // German: z on the Y key; é only through a dead key, which is not one key.
                      Case{"de", XKB_KEY_z, LayoutKey{KEY_Y, false}}, Case{"de", XKB_KEY_eacute, std::nullopt},
                      Case{"us", 0x0101F600, std::nullopt}));

TEST(LayoutKeys, AMapThatDoesNotCompileKeepsTheOldOne) {
  LayoutKeys keys;
  EXPECT_FALSE(keys.Find(XKB_KEY_a));
  EXPECT_FALSE(keys.Load("xkb_keymap { nonsense"));
  EXPECT_FALSE(keys.Loaded());
  ASSERT_TRUE(keys.LoadLayout("fr"));
  EXPECT_FALSE(keys.Load("not a map"));
  EXPECT_EQ(keys.Find(XKB_KEY_a)->code, static_cast<uint32_t>(KEY_Q));
}

TEST(LayoutKeys, TheActiveGroupChoosesTheLayout) {
  LayoutKeys keys;
  ASSERT_TRUE(keys.LoadLayout("us,fr"));
  EXPECT_EQ(keys.Find(XKB_KEY_a)->code, static_cast<uint32_t>(KEY_A));
  keys.SetGroup(1);
  EXPECT_EQ(keys.Find(XKB_KEY_a)->code, static_cast<uint32_t>(KEY_Q));
  keys.SetGroup(7);  // beyond the map: the first layout
  EXPECT_EQ(keys.Find(XKB_KEY_a)->code, static_cast<uint32_t>(KEY_A));
}

}  // namespace
}  // namespace orvane::input::wayland
