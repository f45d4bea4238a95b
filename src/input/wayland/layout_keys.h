#pragma once
// The keys of the compositor's own keyboard layout, for a compositor that takes bare key
// codes and reads them through that layout (KWin): which key, with or without Shift, types
// a keysym. Read from the keyboard map the compositor hands every client.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

struct wl_keyboard;
struct wl_seat;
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
  // Follows the seat's keyboard map and active layout, which the compositor tells every
  // keyboard of every client (read as the connection's events are). Takes the seat's
  // listener.
  void Watch(wl_seat* seat);

  // The key that types the keysym in the active layout, unshifted where a key does so, else
  // with Shift alone; nothing when no key types it so (or no map is loaded).
  std::optional<LayoutKey> Find(uint32_t keysym) const;

 private:
  void Replace(xkb_keymap* keymap);
  static void OnCapabilities(void* data, wl_seat* seat, uint32_t capabilities);
  static void OnKeymap(void* data, wl_keyboard* keyboard, uint32_t format, int32_t fd, uint32_t size);
  static void OnModifiers(void* data, wl_keyboard* keyboard, uint32_t serial, uint32_t depressed, uint32_t latched,
                          uint32_t locked, uint32_t group);

  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  uint32_t group_ = 0;
  wl_keyboard* keyboard_ = nullptr;
};

}  // namespace orvane::input::wayland
