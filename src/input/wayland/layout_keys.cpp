#include "input/wayland/layout_keys.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <string>

namespace orvane::input::wayland {

namespace {

// The largest keyboard map read.
constexpr uint32_t kMaxKeymapBytes = 1 << 20;

}  // namespace

LayoutKeys::LayoutKeys() : context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
  // A map that does not compile keeps the old one; xkbcommon need not say so on stderr.
  if (context_ != nullptr) xkb_context_set_log_level(context_, XKB_LOG_LEVEL_CRITICAL);
}

LayoutKeys::~LayoutKeys() {
  if (keyboard_ != nullptr) wl_keyboard_destroy(keyboard_);
  if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
  if (context_ != nullptr) xkb_context_unref(context_);
}

void LayoutKeys::OnKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
  auto* self = static_cast<LayoutKeys*>(data);
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0 && size <= kMaxKeymapBytes) {
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      self->Load(std::string_view(static_cast<const char*>(map), size));
      munmap(map, size);
    }
  }
  close(fd);
}

void LayoutKeys::OnModifiers(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t group) {
  static_cast<LayoutKeys*>(data)->SetGroup(group);
}

void LayoutKeys::OnCapabilities(void* data, wl_seat* seat, uint32_t capabilities) {
  auto* self = static_cast<LayoutKeys*>(data);
  const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  if (!keyboard && self->keyboard_ != nullptr) {
    wl_keyboard_destroy(self->keyboard_);
    self->keyboard_ = nullptr;
  }
  if (!keyboard || self->keyboard_ != nullptr) return;
  static const wl_keyboard_listener listener = {
      .keymap = &LayoutKeys::OnKeymap,
      .enter = [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {},
      .leave = [](void*, wl_keyboard*, uint32_t, wl_surface*) {},
      .key = [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {},
      .modifiers = &LayoutKeys::OnModifiers,
      .repeat_info = [](void*, wl_keyboard*, int32_t, int32_t) {},
  };
  self->keyboard_ = wl_seat_get_keyboard(seat);
  wl_keyboard_add_listener(self->keyboard_, &listener, self);
}

void LayoutKeys::Watch(wl_seat* seat) {
  if (seat == nullptr) return;
  // The keyboard is asked for once the seat has one: headless Mutter, whose seat has none
  // until a virtual keyboard comes, may end when a client holds a keyboard before that.
  static const wl_seat_listener listener = {
      .capabilities = &LayoutKeys::OnCapabilities,
      .name = [](void*, wl_seat*, const char*) {},
  };
  wl_seat_add_listener(seat, &listener, this);
}

void LayoutKeys::Replace(xkb_keymap* keymap) {
  if (keymap == nullptr) return;
  if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
  keymap_ = keymap;
}

bool LayoutKeys::Load(std::string_view text) {
  if (context_ == nullptr) return false;
  // The text as sent may end in NUL bytes; xkbcommon takes it up to the first.
  std::string copy(text.substr(0, text.find('\0')));
  xkb_keymap* k = xkb_keymap_new_from_string(context_, copy.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                             XKB_KEYMAP_COMPILE_NO_FLAGS);
  Replace(k);
  return k != nullptr;
}

bool LayoutKeys::LoadLayout(const char* layout) {
  if (context_ == nullptr) return false;
  xkb_rule_names names{nullptr, nullptr, layout, nullptr, nullptr};
  xkb_keymap* k = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  Replace(k);
  return k != nullptr;
}

std::optional<LayoutKey> LayoutKeys::Find(uint32_t keysym) const {
  if (keymap_ == nullptr || keysym == 0) return std::nullopt;
  const xkb_mod_index_t shiftIndex = xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_SHIFT);
  const xkb_mod_mask_t shiftMask = shiftIndex == XKB_MOD_INVALID ? 0 : (1u << shiftIndex);
  const xkb_layout_index_t layouts = xkb_keymap_num_layouts(keymap_);
  const xkb_layout_index_t layout = layouts == 0 || group_ >= layouts ? 0 : group_;
  std::optional<LayoutKey> shifted;
  const xkb_keycode_t last = xkb_keymap_max_keycode(keymap_);
  // Evdev codes are the map's codes less 8; the lowest code that types it wins.
  for (xkb_keycode_t kc = xkb_keymap_min_keycode(keymap_); kc <= last && kc >= 8; ++kc) {
    const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap_, kc, layout);
    for (xkb_level_index_t level = 0; level < levels; ++level) {
      const xkb_keysym_t* syms = nullptr;
      if (xkb_keymap_key_get_syms_by_level(keymap_, kc, layout, level, &syms) != 1 || syms[0] != keysym) continue;
      const xkb_keysym_t* baseSyms = nullptr;
      const uint32_t base =
          xkb_keymap_key_get_syms_by_level(keymap_, kc, layout, 0, &baseSyms) == 1 ? baseSyms[0] : 0;
      xkb_mod_mask_t masks[8];
      const size_t n = xkb_keymap_key_get_mods_for_level(keymap_, kc, layout, level, masks, 8);
      for (size_t i = 0; i < n; ++i) {
        if (masks[i] == 0) return LayoutKey{kc - 8, false, base};
        if (masks[i] == shiftMask && shiftMask != 0 && !shifted) shifted = LayoutKey{kc - 8, true, base};
      }
    }
  }
  return shifted;
}

}  // namespace orvane::input::wayland
