// The virtual keyboard's own map, compiled by xkbcommon as a compositor and its clients do.
#include "input/wayland/keymap.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <set>

#include "input/x11/keysym_table.h"

namespace orvane::input::wayland {
namespace {

struct Compiled {
  explicit Compiled(const Keymap& map) {
    context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    keymap.reset(xkb_keymap_new_from_string(context.get(), map.Text().c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                            XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (keymap) state.reset(xkb_state_new(keymap.get()));
  }
  // The keysym the evdev key types in the current state.
  uint32_t Sym(uint32_t code) { return xkb_state_key_get_one_sym(state.get(), code + 8); }
  std::string Utf8(uint32_t code) {
    char buf[16] = "";
    xkb_state_key_get_utf8(state.get(), code + 8, buf, sizeof buf);
    return buf;
  }

  std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context{nullptr, xkb_context_unref};
  std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap{nullptr, xkb_keymap_unref};
  std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state{nullptr, xkb_state_unref};
};

TEST(Keymap, EveryVirtualKeyHasAKeyOfItsOwnThatTypesItsKeysym) {
  Keymap map;
  Compiled c(map);
  ASSERT_TRUE(c.keymap) << map.Text();
  std::vector<uint32_t> keysyms;
  for (char ch = '0'; ch <= '9'; ++ch) keysyms.push_back(static_cast<uint32_t>(x11::KeysymForVk(ch)));
  for (char ch = 'A'; ch <= 'Z'; ++ch) keysyms.push_back(static_cast<uint32_t>(x11::KeysymForVk(ch)));
  for (const auto& e : x11::kVkKeysyms) keysyms.push_back(static_cast<uint32_t>(e.keysym));
  std::set<uint32_t> codes;
  for (uint32_t ks : keysyms) {
    auto key = map.Unshifted(ks);
    ASSERT_TRUE(key) << "no key for keysym " << std::hex << ks;
    EXPECT_LE(key->code, kMaxKeyCode);
    EXPECT_EQ(c.Sym(key->code), ks) << "key " << key->code;
  }
  for (const auto& k : map.BaseKeys()) EXPECT_TRUE(codes.insert(k.code).second) << "code " << k.code << " twice";
}

TEST(Keymap, ShiftAndTheOtherModifiersWorkAsTheirBitsSay) {
  Keymap map;
  Compiled c(map);
  ASSERT_TRUE(c.keymap);
  EXPECT_EQ(1u << xkb_keymap_mod_get_index(c.keymap.get(), XKB_MOD_NAME_SHIFT), kModShift);
  EXPECT_EQ(1u << xkb_keymap_mod_get_index(c.keymap.get(), XKB_MOD_NAME_CTRL), kModControl);
  EXPECT_EQ(1u << xkb_keymap_mod_get_index(c.keymap.get(), XKB_MOD_NAME_ALT), kModAlt);
  EXPECT_EQ(1u << xkb_keymap_mod_get_index(c.keymap.get(), XKB_MOD_NAME_LOGO), kModSuper);
  // A client applies the modifiers the compositor reports: Shift gives the second level.
  uint32_t one = map.Unshifted('1')->code, a = map.Unshifted('a')->code;
  xkb_state_update_mask(c.state.get(), kModShift, 0, 0, 0, 0, 0);
  EXPECT_EQ(c.Utf8(one), "!");
  EXPECT_EQ(c.Utf8(a), "A");
  EXPECT_EQ(map.Carrying('!')->code, one);
  // Each modifier key is in the modifier map, so pressing it alone sets its bit.
  for (const auto& k : map.BaseKeys()) {
    if (k.modifier == 0) continue;
    Compiled fresh(map);
    xkb_state_update_key(fresh.state.get(), k.code + 8, XKB_KEY_DOWN);
    EXPECT_EQ(xkb_state_serialize_mods(fresh.state.get(), XKB_STATE_MODS_DEPRESSED), k.modifier) << k.code;
  }
}

TEST(Keymap, AnyCharacterIsTypedOnASpareKeyReusedOldestFirst) {
  Keymap map;
  bool changed = true;
  EXPECT_EQ(map.KeyFor('a', changed), map.Unshifted('a')->code);
  EXPECT_FALSE(changed) << "a base key needs no new map";

  const uint32_t eacute = static_cast<uint32_t>(x11::KeysymForCodePoint(U'é'));
  const uint32_t grin = static_cast<uint32_t>(x11::KeysymForCodePoint(U'\U0001F600'));
  const uint32_t upperA = static_cast<uint32_t>(x11::KeysymForCodePoint(U'A'));
  uint32_t e = map.KeyFor(eacute, changed);
  EXPECT_TRUE(changed);
  uint32_t g = map.KeyFor(grin, changed);
  uint32_t A = map.KeyFor(upperA, changed);  // shifted on its base key: typed unshifted on a spare
  EXPECT_NE(A, map.Unshifted('a')->code);
  EXPECT_EQ(map.KeyFor(eacute, changed), e);
  EXPECT_FALSE(changed);
  {
    Compiled c(map);
    ASSERT_TRUE(c.keymap) << map.Text();
    EXPECT_EQ(c.Utf8(e), "é");
    EXPECT_EQ(c.Utf8(g), "\U0001F600");
    EXPECT_EQ(c.Utf8(A), "A");
    EXPECT_LE(std::max({e, g, A}), kMaxKeyCode);
  }

  // Every spare but one more: the unbound ones first, then 😀's and A's, é being used last.
  std::set<uint32_t> seen;
  for (uint32_t i = 0; i < kMaxSpareKeys - 1; ++i) seen.insert(map.KeyFor(0x01000400 + i, changed));
  EXPECT_EQ(seen.size(), kMaxSpareKeys - 1);
  EXPECT_TRUE(seen.contains(g) && seen.contains(A));
  EXPECT_FALSE(seen.contains(e));
  EXPECT_EQ(map.KeyFor(eacute, changed), e);
  EXPECT_FALSE(changed);
  Compiled c(map);
  ASSERT_TRUE(c.keymap);
  EXPECT_EQ(c.Utf8(e), "é");

  EXPECT_EQ(map.KeyFor(0, changed), 0u) << "no symbol, no key";
}

}  // namespace
}  // namespace orvane::input::wayland
