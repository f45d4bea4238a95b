#include "input/wayland/keymap.h"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <set>

#include "input/x11/keysym_table.h"

namespace orvane::input::wayland {

namespace {

struct KeyDef {
  uint32_t code;  // 0: any free code
  uint32_t level0, level1;
};

// The keys of a US layout, then the rest of the virtual-key vocabulary on the key codes a
// real keyboard gives them (Clear has none below kMaxKeyCode: it takes a free one).
constexpr auto kKeys = std::to_array<KeyDef>({
    {KEY_A, XKB_KEY_a, XKB_KEY_A}, {KEY_B, XKB_KEY_b, XKB_KEY_B}, {KEY_C, XKB_KEY_c, XKB_KEY_C},
    {KEY_D, XKB_KEY_d, XKB_KEY_D}, {KEY_E, XKB_KEY_e, XKB_KEY_E}, {KEY_F, XKB_KEY_f, XKB_KEY_F},
    {KEY_G, XKB_KEY_g, XKB_KEY_G}, {KEY_H, XKB_KEY_h, XKB_KEY_H}, {KEY_I, XKB_KEY_i, XKB_KEY_I},
    {KEY_J, XKB_KEY_j, XKB_KEY_J}, {KEY_K, XKB_KEY_k, XKB_KEY_K}, {KEY_L, XKB_KEY_l, XKB_KEY_L},
    {KEY_M, XKB_KEY_m, XKB_KEY_M}, {KEY_N, XKB_KEY_n, XKB_KEY_N}, {KEY_O, XKB_KEY_o, XKB_KEY_O},
    {KEY_P, XKB_KEY_p, XKB_KEY_P}, {KEY_Q, XKB_KEY_q, XKB_KEY_Q}, {KEY_R, XKB_KEY_r, XKB_KEY_R},
    {KEY_S, XKB_KEY_s, XKB_KEY_S}, {KEY_T, XKB_KEY_t, XKB_KEY_T}, {KEY_U, XKB_KEY_u, XKB_KEY_U},
    {KEY_V, XKB_KEY_v, XKB_KEY_V}, {KEY_W, XKB_KEY_w, XKB_KEY_W}, {KEY_X, XKB_KEY_x, XKB_KEY_X},
    {KEY_Y, XKB_KEY_y, XKB_KEY_Y}, {KEY_Z, XKB_KEY_z, XKB_KEY_Z},
    {KEY_1, XKB_KEY_1, XKB_KEY_exclam}, {KEY_2, XKB_KEY_2, XKB_KEY_at},
    {KEY_3, XKB_KEY_3, XKB_KEY_numbersign}, {KEY_4, XKB_KEY_4, XKB_KEY_dollar},
    {KEY_5, XKB_KEY_5, XKB_KEY_percent}, {KEY_6, XKB_KEY_6, XKB_KEY_asciicircum},
    {KEY_7, XKB_KEY_7, XKB_KEY_ampersand}, {KEY_8, XKB_KEY_8, XKB_KEY_asterisk},
    {KEY_9, XKB_KEY_9, XKB_KEY_parenleft}, {KEY_0, XKB_KEY_0, XKB_KEY_parenright},
    {KEY_SEMICOLON, XKB_KEY_semicolon, XKB_KEY_colon}, {KEY_EQUAL, XKB_KEY_equal, XKB_KEY_plus},
    {KEY_COMMA, XKB_KEY_comma, XKB_KEY_less}, {KEY_MINUS, XKB_KEY_minus, XKB_KEY_underscore},
    {KEY_DOT, XKB_KEY_period, XKB_KEY_greater}, {KEY_SLASH, XKB_KEY_slash, XKB_KEY_question},
    {KEY_GRAVE, XKB_KEY_grave, XKB_KEY_asciitilde}, {KEY_LEFTBRACE, XKB_KEY_bracketleft, XKB_KEY_braceleft},
    {KEY_BACKSLASH, XKB_KEY_backslash, XKB_KEY_bar}, {KEY_RIGHTBRACE, XKB_KEY_bracketright, XKB_KEY_braceright},
    {KEY_APOSTROPHE, XKB_KEY_apostrophe, XKB_KEY_quotedbl}, {KEY_SPACE, XKB_KEY_space, 0},
    {KEY_BACKSPACE, XKB_KEY_BackSpace, 0}, {KEY_TAB, XKB_KEY_Tab, 0}, {0, XKB_KEY_Clear, 0},
    {KEY_ENTER, XKB_KEY_Return, 0}, {KEY_PAUSE, XKB_KEY_Pause, 0}, {KEY_CAPSLOCK, XKB_KEY_Caps_Lock, 0},
    {KEY_ESC, XKB_KEY_Escape, 0}, {KEY_PAGEUP, XKB_KEY_Prior, 0}, {KEY_PAGEDOWN, XKB_KEY_Next, 0},
    {KEY_END, XKB_KEY_End, 0}, {KEY_HOME, XKB_KEY_Home, 0}, {KEY_LEFT, XKB_KEY_Left, 0},
    {KEY_UP, XKB_KEY_Up, 0}, {KEY_RIGHT, XKB_KEY_Right, 0}, {KEY_DOWN, XKB_KEY_Down, 0},
    {KEY_SYSRQ, XKB_KEY_Print, 0}, {KEY_INSERT, XKB_KEY_Insert, 0}, {KEY_DELETE, XKB_KEY_Delete, 0},
    {KEY_COMPOSE, XKB_KEY_Menu, 0}, {KEY_NUMLOCK, XKB_KEY_Num_Lock, 0},
    {KEY_SCROLLLOCK, XKB_KEY_Scroll_Lock, 0},
    {KEY_LEFTSHIFT, XKB_KEY_Shift_L, 0}, {KEY_RIGHTSHIFT, XKB_KEY_Shift_R, 0},
    {KEY_LEFTCTRL, XKB_KEY_Control_L, 0}, {KEY_RIGHTCTRL, XKB_KEY_Control_R, 0},
    {KEY_LEFTALT, XKB_KEY_Alt_L, 0}, {KEY_RIGHTALT, XKB_KEY_Alt_R, 0},
    {KEY_LEFTMETA, XKB_KEY_Super_L, 0}, {KEY_RIGHTMETA, XKB_KEY_Super_R, 0},
    {KEY_KP0, XKB_KEY_KP_0, 0}, {KEY_KP1, XKB_KEY_KP_1, 0}, {KEY_KP2, XKB_KEY_KP_2, 0},
    {KEY_KP3, XKB_KEY_KP_3, 0}, {KEY_KP4, XKB_KEY_KP_4, 0}, {KEY_KP5, XKB_KEY_KP_5, 0},
    {KEY_KP6, XKB_KEY_KP_6, 0}, {KEY_KP7, XKB_KEY_KP_7, 0}, {KEY_KP8, XKB_KEY_KP_8, 0},
    {KEY_KP9, XKB_KEY_KP_9, 0}, {KEY_KPASTERISK, XKB_KEY_KP_Multiply, 0}, {KEY_KPPLUS, XKB_KEY_KP_Add, 0},
    {KEY_KPMINUS, XKB_KEY_KP_Subtract, 0}, {KEY_KPDOT, XKB_KEY_KP_Decimal, 0},
    {KEY_KPSLASH, XKB_KEY_KP_Divide, 0},
    {KEY_F1, XKB_KEY_F1, 0}, {KEY_F2, XKB_KEY_F2, 0}, {KEY_F3, XKB_KEY_F3, 0}, {KEY_F4, XKB_KEY_F4, 0},
    {KEY_F5, XKB_KEY_F5, 0}, {KEY_F6, XKB_KEY_F6, 0}, {KEY_F7, XKB_KEY_F7, 0}, {KEY_F8, XKB_KEY_F8, 0},
    {KEY_F9, XKB_KEY_F9, 0}, {KEY_F10, XKB_KEY_F10, 0}, {KEY_F11, XKB_KEY_F11, 0}, {KEY_F12, XKB_KEY_F12, 0},
    {KEY_F13, XKB_KEY_F13, 0}, {KEY_F14, XKB_KEY_F14, 0}, {KEY_F15, XKB_KEY_F15, 0},
    {KEY_F16, XKB_KEY_F16, 0}, {KEY_F17, XKB_KEY_F17, 0}, {KEY_F18, XKB_KEY_F18, 0},
    {KEY_F19, XKB_KEY_F19, 0}, {KEY_F20, XKB_KEY_F20, 0}, {KEY_F21, XKB_KEY_F21, 0},
    {KEY_F22, XKB_KEY_F22, 0}, {KEY_F23, XKB_KEY_F23, 0}, {KEY_F24, XKB_KEY_F24, 0},
    {KEY_MUTE, XKB_KEY_XF86AudioMute, 0}, {KEY_VOLUMEDOWN, XKB_KEY_XF86AudioLowerVolume, 0},
    {KEY_VOLUMEUP, XKB_KEY_XF86AudioRaiseVolume, 0}, {KEY_NEXTSONG, XKB_KEY_XF86AudioNext, 0},
    {KEY_PREVIOUSSONG, XKB_KEY_XF86AudioPrev, 0}, {KEY_STOPCD, XKB_KEY_XF86AudioStop, 0},
    {KEY_PLAYPAUSE, XKB_KEY_XF86AudioPlay, 0},
});

uint32_t ModifierOf(uint32_t keysym) {
  switch (keysym) {
    case XKB_KEY_Shift_L:
    case XKB_KEY_Shift_R: return kModShift;
    case XKB_KEY_Control_L:
    case XKB_KEY_Control_R: return kModControl;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Alt_R: return kModAlt;
    case XKB_KEY_Num_Lock: return kModNumLock;
    case XKB_KEY_Super_L:
    case XKB_KEY_Super_R: return kModSuper;
    default: return 0;
  }
}

std::string Name(uint32_t keysym) {
  char buf[64];
  if (xkb_keysym_get_name(keysym, buf, sizeof buf) <= 0) return {};
  return buf;
}

std::string KeyName(uint32_t code) { return "<K" + std::to_string(code) + ">"; }

}  // namespace

Keymap::Keymap() {
  std::set<uint32_t> used;
  for (const auto& k : kKeys) {
    if (k.code != 0) used.insert(k.code);
  }
  // Free codes from the top down: first for base keys without a code of their own, then spares.
  std::vector<uint32_t> free;
  for (uint32_t code = kMaxKeyCode; code >= 1; --code) {
    if (!used.contains(code)) free.push_back(code);
  }
  std::size_t nextFree = 0;
  for (const auto& k : kKeys) {
    uint32_t code = k.code != 0 ? k.code : free[nextFree++];
    base_.push_back({code, k.level0, k.level1, ModifierOf(k.level0)});
  }
  while (nextFree < free.size() && spares_.size() < kMaxSpareKeys) spares_.push_back({free[nextFree++]});
}

std::optional<Keymap::BaseKey> Keymap::Unshifted(uint32_t keysym) const {
  for (const auto& k : base_) {
    if (k.level0 == keysym) return k;
  }
  return std::nullopt;
}

std::optional<Keymap::BaseKey> Keymap::Carrying(uint32_t keysym) const {
  if (auto k = Unshifted(keysym)) return k;
  for (const auto& k : base_) {
    if (k.level1 == keysym) return k;
  }
  return std::nullopt;
}

int16_t Keymap::LayoutKey(char c) const {
  auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x80) return -1;
  const auto keysym = static_cast<uint32_t>(x11::KeysymForCodePoint(byte));
  auto key = Carrying(keysym);
  if (!key) return -1;
  uint16_t vk = x11::VkForKeysym(key->level0);
  if (vk == 0) return -1;
  return static_cast<int16_t>(vk | (key->level0 != keysym ? 0x100 : 0));
}

uint16_t Keymap::ScanCode(uint8_t vk) const {
  auto key = Unshifted(static_cast<uint32_t>(x11::KeysymForVk(vk)));
  return key ? static_cast<uint16_t>(key->code) : 0;
}

uint32_t Keymap::KeyFor(uint32_t keysym, bool& changed) {
  changed = false;
  if (auto k = Unshifted(keysym)) return k->code;
  if (keysym == XKB_KEY_NoSymbol || Name(keysym).empty() || spares_.empty()) return 0;
  ++uses_;
  for (auto& s : spares_) {
    if (s.keysym == keysym) {
      s.used = uses_;
      return s.code;
    }
  }
  auto oldest = std::min_element(spares_.begin(), spares_.end(),
                                 [](const Spare& a, const Spare& b) { return a.used < b.used; });
  oldest->keysym = keysym;
  oldest->used = uses_;
  changed = true;
  return oldest->code;
}

std::string Keymap::Text() const {
  std::string t = "xkb_keymap {\nxkb_keycodes \"orvane\" {\n  minimum = 8;\n  maximum = 255;\n";
  const auto code = [&t](uint32_t c) { t += "  " + KeyName(c) + " = " + std::to_string(c + 8) + ";\n"; };
  for (const auto& k : base_) code(k.code);
  for (const auto& s : spares_) code(s.code);
  t += "};\nxkb_types \"orvane\" { include \"complete\" };\n"
       "xkb_compatibility \"orvane\" { include \"complete\" };\nxkb_symbols \"orvane\" {\n";
  for (const auto& k : base_) {
    t += "  key " + KeyName(k.code) + " { [ " + Name(k.level0);
    if (k.level1 != 0) t += ", " + Name(k.level1);
    t += " ] };\n";
  }
  for (const auto& s : spares_) {
    if (s.keysym != 0) t += "  key " + KeyName(s.code) + " { [ " + Name(s.keysym) + " ] };\n";
  }
  const auto modMap = [&](const char* name, uint32_t bit) {
    std::string keys;
    for (const auto& k : base_) {
      if (k.modifier != bit) continue;
      if (!keys.empty()) keys += ", ";
      keys += KeyName(k.code);
    }
    t += std::string("  modifier_map ") + name + " { " + keys + " };\n";
  };
  modMap("Shift", kModShift);
  modMap("Control", kModControl);
  modMap("Mod1", kModAlt);
  modMap("Mod2", kModNumLock);
  modMap("Mod4", kModSuper);
  t += "};\n};\n";
  return t;
}

}  // namespace orvane::input::wayland
