#pragma once
// Every key table of the keyboard side, as data: name aliases, modifier aliases, the keys
// handled here (media and brightness), the key-name table of Windows virtual-key codes,
// the modifier table, the shifted symbols and the extended keys.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane::input {

struct NamePair {
  std::string_view from, to;
};
struct NameCode {
  std::string_view name;
  uint16_t code;
};

// A key-name table entry for a name that has no key on this desktop.
inline constexpr uint16_t kNoKey = 9999;

inline constexpr std::array kKeyAliases = std::to_array<NamePair>({
    {"escape", "esc"},
    {"return", "enter"},
    {"arrowup", "up"},
    {"arrowdown", "down"},
    {"arrowleft", "left"},
    {"arrowright", "right"},
    {"mute", "audio_mute"},
    {"volume_mute", "audio_mute"},
    {"volumeup", "audio_vol_up"},
    {"volume_up", "audio_vol_up"},
    {"volumedown", "audio_vol_down"},
    {"volume_down", "audio_vol_down"},
    {"playpause", "audio_play"},
    {"media_play_pause", "audio_play"},
    {"next", "audio_next"},
    {"media_next", "audio_next"},
    {"prev", "audio_prev"},
    {"previous", "audio_prev"},
    {"media_previous", "audio_prev"},
    {"brightnessup", "lights_mon_up"},
    {"brightness_up", "lights_mon_up"},
    {"brightnessdown", "lights_mon_down"},
    {"brightness_down", "lights_mon_down"},
});

inline constexpr std::array kModifierAliases = std::to_array<NamePair>({
    {"option", "alt"},
    {"command", "cmd"},
    {"meta", "cmd"},
    {"control", "ctrl"},
    {"primary", "ctrl"},
});

// Media keys pressed directly with their virtual key.
inline constexpr std::array kMediaKeys = std::to_array<NameCode>({
    {"audio_mute", 173},
    {"audio_vol_down", 174},
    {"audio_vol_up", 175},
    {"audio_next", 176},
    {"audio_prev", 177},
    {"audio_play", 179},
});

// Brightness keys and their change in percentage points.
struct BrightnessKey {
  std::string_view name;
  int delta;
};
inline constexpr std::array kBrightnessKeys = std::to_array<BrightnessKey>({
    {"lights_mon_up", 10},
    {"lights_mon_down", -10},
});

inline constexpr std::array kKeyNames = std::to_array<NameCode>({
    // Editing and navigation.
    {"backspace", 8}, {"tab", 9}, {"enter", 13}, {"esc", 27}, {"escape", 27}, {"space", 32},
    {"pageup", 33}, {"pagedown", 34}, {"end", 35}, {"home", 36}, {"left", 37}, {"up", 38},
    {"right", 39}, {"down", 40}, {"print", 44}, {"printscreen", 44}, {"insert", 45},
    {"delete", 46}, {"capslock", 20}, {"menu", 93},
    // Function keys.
    {"f1", 112}, {"f2", 113}, {"f3", 114}, {"f4", 115}, {"f5", 116}, {"f6", 117},
    {"f7", 118}, {"f8", 119}, {"f9", 120}, {"f10", 121}, {"f11", 122}, {"f12", 123},
    {"f13", 124}, {"f14", 125}, {"f15", 126}, {"f16", 127}, {"f17", 128}, {"f18", 129},
    {"f19", 130}, {"f20", 131}, {"f21", 132}, {"f22", 133}, {"f23", 134}, {"f24", 135},
    // Modifier keys tapped as keys.
    {"cmd", 91}, {"lcmd", 91}, {"command", 91}, {"rcmd", 92}, {"alt", 18}, {"lalt", 164},
    {"ralt", 165}, {"ctrl", 17}, {"control", 17}, {"lctrl", 162}, {"rctrl", 163},
    {"shift", 16}, {"lshift", 160}, {"rshift", 161}, {"right_shift", 161},
    // Media.
    {"audio_mute", 173}, {"audio_vol_down", 174}, {"audio_vol_up", 175}, {"audio_next", 176},
    {"audio_prev", 177}, {"audio_stop", 178}, {"audio_play", 179}, {"audio_pause", 179},
    // Numeric keypad.
    {"num0", 96}, {"num1", 97}, {"num2", 98}, {"num3", 99}, {"num4", 100}, {"num5", 101},
    {"num6", 102}, {"num7", 103}, {"num8", 104}, {"num9", 105},
    {"numpad_0", 96}, {"numpad_1", 97}, {"numpad_2", 98}, {"numpad_3", 99}, {"numpad_4", 100},
    {"numpad_5", 101}, {"numpad_6", 102}, {"numpad_7", 103}, {"numpad_8", 104},
    {"numpad_9", 105}, {"num_lock", 144}, {"numpad_lock", 144}, {"num*", 106}, {"num+", 107},
    {"num-", 109}, {"num.", 110}, {"num/", 111}, {"num_enter", 13}, {"num_equal", 187},
    // No key on this desktop.
    {"audio_rewind", kNoKey}, {"audio_forward", kNoKey}, {"audio_repeat", kNoKey},
    {"audio_random", kNoKey}, {"num_clear", kNoKey}, {"lights_mon_up", kNoKey},
    {"lights_mon_down", kNoKey}, {"lights_kbd_toggle", kNoKey}, {"lights_kbd_up", kNoKey},
    {"lights_kbd_down", kNoKey},
});

// Modifier flags, pressed in the order of their bits: Windows key, Alt, Ctrl, Shift, and
// AltGr (right Alt) for a character a layout types with it.
enum ModifierFlag : uint8_t {
  kModWin = 1,
  kModAlt = 2,
  kModCtrl = 4,
  kModShift = 8,
  kModAltGr = 16,
};
struct ModifierKey {
  uint8_t flag;
  uint16_t vk;
};
inline constexpr std::array kModifierPressOrder = std::to_array<ModifierKey>({
    {kModWin, 91},
    {kModAlt, 18},
    {kModCtrl, 17},
    {kModShift, 16},
    {kModAltGr, 165},
});

struct ModifierName {
  std::string_view name;
  uint8_t flag;  // 0: gives no modifier
};
inline constexpr std::array kModifierNames = std::to_array<ModifierName>({
    {"alt", kModAlt}, {"lalt", kModAlt}, {"ralt", kModAlt},
    {"cmd", kModWin}, {"lcmd", kModWin}, {"rcmd", kModWin},
    {"ctrl", kModCtrl}, {"lctrl", kModCtrl}, {"rctrl", kModCtrl},
    {"shift", kModShift}, {"lshift", kModShift}, {"rshift", kModShift},
    {"none", 0},
});

// A symbol typed with Shift on a US layout becomes the key that carries it.
inline constexpr std::array kShiftedSymbols = std::to_array<NamePair>({
    {"~", "`"}, {"!", "1"}, {"@", "2"}, {"#", "3"}, {"$", "4"}, {"%", "5"}, {"^", "6"},
    {"&", "7"}, {"*", "8"}, {"(", "9"}, {")", "0"}, {"_", "-"}, {"+", "="}, {"{", "["},
    {"}", "]"}, {"|", "\\"}, {":", ";"}, {"\"", "'"}, {"<", ","}, {">", "."}, {"?", "/"},
});

// The keys of the punctuation that shortcuts name, on the US layout: used where the active
// layout has no key for the character.
struct CharCode {
  char c;
  uint16_t code;
};
inline constexpr std::array kUsPunctuationKeys = std::to_array<CharCode>({
    {'`', 0xC0}, {'-', 0xBD}, {'=', 0xBB}, {'[', 0xDB}, {']', 0xDD}, {'\\', 0xDC},
    {';', 0xBA}, {'\'', 0xDE}, {',', 0xBC}, {'.', 0xBE}, {'/', 0xBF}, {' ', 0x20},
});

// Virtual keys sent with the extended-key flag.
struct CodeRange {
  uint16_t lo, hi;
};
inline constexpr std::array kExtendedKeys = std::to_array<CodeRange>({
    {19, 19}, {33, 40}, {44, 46}, {91, 93}, {163, 163}, {165, 180},
});

// Look-ups; each returns nothing for a name outside its table.
std::optional<std::string_view> KeyAlias(std::string_view name);
std::optional<std::string_view> ModifierAlias(std::string_view name);
std::optional<uint16_t> MediaKey(std::string_view name);
std::optional<int> BrightnessDelta(std::string_view name);
std::optional<uint16_t> KeyCode(std::string_view name);
std::optional<uint8_t> ModifierFlag(std::string_view name);
std::optional<std::string_view> ShiftedSymbolKey(std::string_view name);
std::optional<uint16_t> UsPunctuationKey(char c);
bool IsExtendedKey(uint16_t code);

}  // namespace orvane::input
