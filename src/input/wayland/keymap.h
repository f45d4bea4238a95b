#pragma once
// The program's own keyboard map. Its base keys carry every keysym of the virtual-key
// vocabulary on the key codes a US layout has them on (letters, digits and punctuation with
// their shifted symbols), so named keys, shortcuts and media keys never change the map; a
// compositor that takes bare key codes (KWin) is sent those. Any other character is typed,
// on the wlroots virtual keyboard, on a spare key bound to its keysym: spares are reused
// oldest first, and the map's text changes with each new binding, to be handed to the
// compositor before the key is pressed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::input::wayland {

// Spare keys for typed characters, at most.
inline constexpr std::size_t kMaxSpareKeys = 64;
// The highest key code used: X clients (XWayland) see key codes up to 255, code + 8.
inline constexpr uint32_t kMaxKeyCode = 247;

// The modifier bits of the map, as the compositor's modifiers request takes them.
inline constexpr uint32_t kModShift = 1u << 0;
inline constexpr uint32_t kModControl = 1u << 2;
inline constexpr uint32_t kModAlt = 1u << 3;     // Mod1
inline constexpr uint32_t kModNumLock = 1u << 4; // Mod2
inline constexpr uint32_t kModSuper = 1u << 6;   // Mod4

class Keymap {
 public:
  Keymap();

  struct BaseKey {
    uint32_t code;     // the evdev key code
    uint32_t level0;   // its keysym unshifted
    uint32_t level1;   // its keysym with Shift; 0 when it has one level
    uint32_t modifier; // the modifier bit it sets while held; 0 for none
  };
  // The base key carrying the keysym unshifted; nothing when no base key does.
  std::optional<BaseKey> Unshifted(uint32_t keysym) const;
  // The base key carrying the keysym on either level.
  std::optional<BaseKey> Carrying(uint32_t keysym) const;
  // An ASCII character as a backend that sends keysyms types it (the compositor finds the
  // key on its own layout): the virtual key of the base key carrying it, with 0x100 (Shift)
  // only where a US layout has it on a second level; -1 when no base key carries it.
  int16_t LayoutKey(char c) const;
  // The evdev code of the base key carrying the virtual key's keysym unshifted; 0 for none.
  uint16_t ScanCode(uint8_t vk) const;
  // The key that types the keysym unshifted: a base key, or a spare bound to it now (0 when
  // the keysym has no name the map can hold). `changed` is set when the map's text changed.
  uint32_t KeyFor(uint32_t keysym, bool& changed);
  // The map as the XKB text format.
  std::string Text() const;

  const std::vector<BaseKey>& BaseKeys() const { return base_; }

 private:
  struct Spare {
    uint32_t code;
    uint32_t keysym = 0;  // 0: unbound
    uint64_t used = 0;    // when it was last typed, in KeyFor calls
  };
  std::vector<BaseKey> base_;
  std::vector<Spare> spares_;
  uint64_t uses_ = 0;
};

}  // namespace orvane::input::wayland
