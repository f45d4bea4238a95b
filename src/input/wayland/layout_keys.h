#pragma once
// The keys of the compositor's own keyboard layout, for a compositor that takes bare key
// codes and reads them through that layout (KWin): which key, with or without Shift, types
// a keysym. Read from the keyboard map the compositor hands every client.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

struct xkb_context;
struct xkb_keymap;

namespace orvane::input::wayland {

struct LayoutKey {
  uint32_t code;  // the evdev key code
  bool shift;     // typed with Shift held
  uint32_t base;  // the keysym the key types unshifted
};

class LayoutKeys {
 public:
  LayoutKeys();
  ~LayoutKeys();
  LayoutKeys(const LayoutKeys&) = delete;
  LayoutKeys& operator=(const LayoutKeys&) = delete;

  // Takes the keyboard map's text (XKB format); false, the old map kept, when it does not
  // compile.
  bool Load(std::string_view text);
  // Takes the map of the named layout ("us", "fr"...), as xkbcommon builds it; for tests.
  bool LoadLayout(const char* layout);
  bool Loaded() const { return keymap_ != nullptr; }
  // The active layout of the map (the group the compositor reports).
  void SetGroup(uint32_t group) { group_ = group; }

  // The key that types the keysym in the active layout, unshifted where a key does so, else
  // with Shift alone; nothing when no key types it so (or no map is loaded).
  std::optional<LayoutKey> Find(uint32_t keysym) const;

 private:
  void Replace(xkb_keymap* keymap);

  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  uint32_t group_ = 0;
};

}  // namespace orvane::input::wayland
