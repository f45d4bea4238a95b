#include "input/keyboard.h"

#include "input/brightness.h"
#include "input/key_tables.h"
#include "input/text.h"

namespace orvane::input {

namespace {

// VkKeyScan's shift-state bits.
constexpr int kScanShift = 1, kScanCtrl = 2, kScanAlt = 4;

void KeyEvent(const Desktop& d, uint16_t vk, bool up) {
  uint16_t scan = d.sink.ScanCode(static_cast<uint8_t>(vk & 0xFF));
  d.sink.Key(vk, scan, up, IsExtendedKey(vk));
}

// The key of a one-byte name. Letters and digits are their own virtual keys on every
// layout (Ctrl+C is VK 'C' also where the layout types Cyrillic), so they are never looked
// up. Other characters come from the active layout, or the US one where it has no key for
// them. A character the layout types only with Shift, Ctrl or Alt presses its key with those
// modifiers added, with AltGr as right Alt (Ctrl+Alt is a shortcut to applications); one no
// layout types gives code 0, like a name that names no key.
uint16_t LayoutKey(const Desktop& d, char c, uint8_t& flags) {
  if (c >= 'a' && c <= 'z') return static_cast<uint16_t>(c - 'a' + 'A');
  if (c >= '0' && c <= '9') return static_cast<uint16_t>(c);
  int16_t r = d.sink.LayoutKey(c);
  if (r == -1 || (r & 0xFF) == 0xFF) {
    std::optional<uint16_t> us = UsPunctuationKey(c);
    return us.value_or(0);
  }
  int state = (static_cast<uint16_t>(r) >> 8) & 0xFF;
  if (state & kScanShift) flags |= kModShift;
  if ((state & (kScanCtrl | kScanAlt)) == (kScanCtrl | kScanAlt)) {
    flags |= kModAltGr;
  } else {
    if (state & kScanCtrl) flags |= kModCtrl;
    if (state & kScanAlt) flags |= kModAlt;
  }
  return static_cast<uint16_t>(r) & 0xFF;
}

}  // namespace

Error TapNamedKey(const Desktop& d, std::string key, std::vector<std::string> modifiers) {
  // A capital implies Shift, and must be seen before the lower-casing below: "A" becomes "a" plus
  // "shift".
  if (!key.empty() && IsUpperLetter(DecodeUtf8(key).cp)) modifiers.emplace_back("shift");
  key = ToLower(key);
  if (auto partner = ShiftedSymbolKey(key)) key = std::string(*partner);

  uint8_t flags = 0;
  // Unknown names add no bit, and a repeated modifier is still pressed once.
  for (const auto& m : modifiers) flags |= ModifierFlag(m).value_or(0);

  uint16_t code = 0;
  if (key.size() == 1) {
    code = LayoutKey(d, key[0], flags);
  } else if (!key.empty()) {
    code = KeyCode(key).value_or(0);
    if (code == kNoKey) return Error::Of("Invalid key flag specified.");
  }

  for (const auto& m : kModifierPressOrder) {
    if (!(flags & m.flag)) continue;
    KeyEvent(d, m.vk, false);
    d.clock.Sleep(Clock::Duration::zero());
  }
  KeyEvent(d, code, false);
  d.clock.Sleep(kTapHold);
  for (const auto& m : kModifierPressOrder) {
    if (!(flags & m.flag)) continue;
    KeyEvent(d, m.vk, true);
    d.clock.Sleep(Clock::Duration::zero());
  }
  KeyEvent(d, code, true);
  d.clock.Sleep(kTapSettle);
  return {};
}

void TypeCharacter(const Desktop& d, std::string_view text) {
  d.sink.Unicode(ToUtf16(text));
  d.clock.Sleep(kTapSettle);
}

void PressLegacyKey(const Desktop& d, uint16_t key) {
  auto vk = static_cast<uint8_t>(key & 0xFF);
  d.sink.LegacyKey(vk, false);
  d.sink.LegacyKey(vk, true);
}

void AdjustBrightness(const Desktop& d, int64_t delta) {
  // Without a brightness changer nothing happens, yet PressSpecialKey still reports the name as
  // handled, so it is not tapped as an ordinary key.
  if (d.brightness != nullptr) d.brightness->Start(delta);
}

// Each is followed by the settle pause of other taps, so one connection's stream of media
// or brightness keys comes at the pace of its typing, not as fast as lines arrive.
bool PressSpecialKey(const Desktop& d, const std::string& key) {
  if (auto vk = MediaKey(key)) {
    PressLegacyKey(d, *vk);
    d.clock.Sleep(kTapSettle);
    return true;
  }
  if (auto delta = BrightnessDelta(key)) {
    AdjustBrightness(d, *delta);
    d.clock.Sleep(kTapSettle);
    return true;
  }
  return false;
}

void TapKey(const Desktop& d, const std::string& key) {
  std::string k = NormalizeKeyName(key);
  if (PressSpecialKey(d, k)) return;
  // Counts characters, not bytes, so a two-byte "é" is typed too.
  if (CharCount(k) == 1) {
    TypeCharacter(d, k);
    return;
  }
  (void)TapNamedKey(d, k, {});  // a no-key name is not reported
}

void PressShortcut(const Desktop& d, const std::vector<std::string>& modifiers, const std::string& key) {
  std::string k = NormalizeKeyName(key);
  std::vector<std::string> mods;
  for (const auto& m : modifiers) {
    std::string n = NormalizeModifierName(m);
    if (!n.empty()) mods.push_back(std::move(n));
  }
  // An unknown but non-empty modifier name counts here: the key then goes through TapNamedKey with
  // no modifier, not through TapKey.
  if (mods.empty()) {
    TapKey(d, k);
    return;
  }
  (void)TapNamedKey(d, k, std::move(mods));
}

}  // namespace orvane::input
