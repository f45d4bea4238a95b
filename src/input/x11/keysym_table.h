#pragma once
// The program's Windows virtual-key vocabulary as X keysyms, as data. A printable ASCII
// character's keysym is its own code; its virtual key is the key that carries it on a US
// layout (letters and digits their upper-case code, punctuation the OEM keys).
#include <X11/X.h>
#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <array>
#include <cstdint>

namespace orvane::input::x11 {

struct VkKeysym {
  uint16_t vk;
  KeySym keysym;
};

inline constexpr std::array kVkKeysyms = std::to_array<VkKeysym>({
    // Editing and navigation.
    {8, XK_BackSpace}, {9, XK_Tab}, {12, XK_Clear}, {13, XK_Return}, {19, XK_Pause},
    {20, XK_Caps_Lock}, {27, XK_Escape}, {32, XK_space}, {33, XK_Prior}, {34, XK_Next},
    {35, XK_End}, {36, XK_Home}, {37, XK_Left}, {38, XK_Up}, {39, XK_Right}, {40, XK_Down},
    {44, XK_Print}, {45, XK_Insert}, {46, XK_Delete}, {93, XK_Menu}, {144, XK_Num_Lock},
    {145, XK_Scroll_Lock},
    // Modifiers, generic and sided.
    {16, XK_Shift_L}, {17, XK_Control_L}, {18, XK_Alt_L}, {91, XK_Super_L}, {92, XK_Super_R},
    {160, XK_Shift_L}, {161, XK_Shift_R}, {162, XK_Control_L}, {163, XK_Control_R},
    {164, XK_Alt_L}, {165, XK_Alt_R},
    // Numeric keypad.
    {96, XK_KP_0}, {97, XK_KP_1}, {98, XK_KP_2}, {99, XK_KP_3}, {100, XK_KP_4},
    {101, XK_KP_5}, {102, XK_KP_6}, {103, XK_KP_7}, {104, XK_KP_8}, {105, XK_KP_9},
    {106, XK_KP_Multiply}, {107, XK_KP_Add}, {109, XK_KP_Subtract}, {110, XK_KP_Decimal},
    {111, XK_KP_Divide},
    // Function keys.
    {112, XK_F1}, {113, XK_F2}, {114, XK_F3}, {115, XK_F4}, {116, XK_F5}, {117, XK_F6},
    {118, XK_F7}, {119, XK_F8}, {120, XK_F9}, {121, XK_F10}, {122, XK_F11}, {123, XK_F12},
    {124, XK_F13}, {125, XK_F14}, {126, XK_F15}, {127, XK_F16}, {128, XK_F17}, {129, XK_F18},
    {130, XK_F19}, {131, XK_F20}, {132, XK_F21}, {133, XK_F22}, {134, XK_F23}, {135, XK_F24},
    // Media.
    {173, XF86XK_AudioMute}, {174, XF86XK_AudioLowerVolume}, {175, XF86XK_AudioRaiseVolume},
    {176, XF86XK_AudioNext}, {177, XF86XK_AudioPrev}, {178, XF86XK_AudioStop},
    {179, XF86XK_AudioPlay},
    // Punctuation keys of a US layout.
    {186, XK_semicolon}, {187, XK_equal}, {188, XK_comma}, {189, XK_minus}, {190, XK_period},
    {191, XK_slash}, {192, XK_grave}, {219, XK_bracketleft}, {220, XK_backslash},
    {221, XK_bracketright}, {222, XK_apostrophe},
});

// The keysym of a virtual key; NoSymbol for one outside the vocabulary.
constexpr KeySym KeysymForVk(uint16_t vk) {
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  for (const auto& e : kVkKeysyms) {
    if (e.vk == vk) return e.keysym;
  }
  return NoSymbol;
}

// The virtual key of a keysym (the first entry that carries it); 0 when none does.
constexpr uint16_t VkForKeysym(KeySym ks) {
  if (ks >= XK_0 && ks <= XK_9) return static_cast<uint16_t>('0' + (ks - XK_0));
  if (ks >= XK_a && ks <= XK_z) return static_cast<uint16_t>('A' + (ks - XK_a));
  if (ks >= XK_A && ks <= XK_Z) return static_cast<uint16_t>('A' + (ks - XK_A));
  for (const auto& e : kVkKeysyms) {
    if (e.keysym == ks) return e.vk;
  }
  return 0;
}

// The keysym of a Unicode code point: Latin-1 keysyms are the code point itself, the rest
// of Unicode is 0x01000000 plus the code point; control characters with a key of their
// own get that key. NoSymbol for other control characters, surrogates and non-characters.
constexpr KeySym KeysymForCodePoint(char32_t cp) {
  switch (cp) {
    case U'\b': return XK_BackSpace;
    case U'\t': return XK_Tab;
    case U'\n':
    case U'\r': return XK_Return;
    case 0x1B: return XK_Escape;
    case 0x7F: return XK_Delete;
    default: break;
  }
  if (cp < 0x20 || (cp >= 0x80 && cp < 0xA0)) return NoSymbol;
  if (cp < 0x100) return cp;
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return NoSymbol;
  return 0x01000000 | cp;
}

}  // namespace orvane::input::x11
