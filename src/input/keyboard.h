#pragma once
// The keyboard side: name normalisation, key taps, typed characters, shortcuts, media keys
// and brightness.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "input/desktop.h"
#include "support/result.h"

namespace orvane::input {

inline constexpr Clock::Duration kTapHold = std::chrono::milliseconds(3);
inline constexpr Clock::Duration kTapSettle = std::chrono::milliseconds(10);

// Trims, lower-cases (a one-byte name keeps its case) and applies the key-name aliases.
std::string NormalizeKeyName(std::string_view key);
// Trims, lower-cases and applies the modifier aliases; may return an empty name.
std::string NormalizeModifierName(std::string_view mod);

// One key: a media or brightness key, a typed character, or a named key.
void TapKey(const Desktop& d, const std::string& key);
// One key with modifiers; with no modifier left after normalising, a plain TapKey.
void PressShortcut(const Desktop& d, const std::vector<std::string>& modifiers, const std::string& key);
// Presses the media keys and starts brightness changes, then pauses as after a typed
// character; true when it handled the name.
bool PressSpecialKey(const Desktop& d, const std::string& key);
// Starts a background brightness change by delta percentage points and returns at once.
void AdjustBrightness(const Desktop& d, int64_t delta);
// Presses and releases a virtual key through the older keyboard call, without a pause.
void PressLegacyKey(const Desktop& d, uint16_t key);

// The named key pressed and released with the modifiers held (the system key, Alt, Ctrl,
// Shift, in that order), then the settle pause. A name with no key on this desktop presses
// nothing and returns "Invalid key flag specified.".
Error TapNamedKey(const Desktop& d, std::string key, std::vector<std::string> modifiers);
// The character (or characters) as Unicode keyboard input, then the settle pause.
void TypeCharacter(const Desktop& d, std::string_view text);

}  // namespace orvane::input
