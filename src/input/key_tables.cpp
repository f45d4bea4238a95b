/*
 * Answers the keyboard code's name and code questions by scanning the constant tables from the
 * front, so the first matching entry wins. Names are compared exactly, case included, so callers
 * normalise them first.
 */
#include "input/key_tables.h"

#include <algorithm>
#include <span>
#include <type_traits>

namespace orvane::input {

namespace {
// `field` picks the column to return; its type, stripped of const and reference, becomes the
// optional's, so callers get a copy.
template <class Table, class Field>
auto Find(const Table& table, std::string_view name, Field field)
    -> std::optional<std::remove_cvref_t<decltype(table[0].*field)>> {
  auto it = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.name == name; });
  if (it == table.end()) return std::nullopt;
  return (*it).*field;
}

// One step only: the result is not looked up again. The view points into a constant table and
// stays valid.
std::optional<std::string_view> FindPair(std::span<const NamePair> table, std::string_view name) {
  auto it = std::find_if(table.begin(), table.end(), [&](const NamePair& e) { return e.from == name; });
  if (it == table.end()) return std::nullopt;
  return it->to;
}
}  // namespace

std::optional<std::string_view> KeyAlias(std::string_view name) { return FindPair(kKeyAliases, name); }
std::optional<std::string_view> ModifierAlias(std::string_view name) {
  return FindPair(kModifierAliases, name);
}
std::optional<std::string_view> ShiftedSymbolKey(std::string_view name) {
  return FindPair(kShiftedSymbols, name);
}
std::optional<uint16_t> MediaKey(std::string_view name) { return Find(kMediaKeys, name, &NameCode::code); }
std::optional<int> BrightnessDelta(std::string_view name) {
  return Find(kBrightnessKeys, name, &BrightnessKey::delta);
}
// "audio_rewind" gives kNoKey, which TapNamedKey rejects, while an unlisted name gives nothing,
// which it turns into code 0.
std::optional<uint16_t> KeyCode(std::string_view name) { return Find(kKeyNames, name, &NameCode::code); }
std::optional<uint8_t> ModifierFlag(std::string_view name) {
  return Find(kModifierNames, name, &ModifierName::flag);
}

std::optional<uint16_t> UsPunctuationKey(char c) {
  for (const CharCode& k : kUsPunctuationKeys) {
    if (k.c == c) return k.code;
  }
  return std::nullopt;
}

// Both ends count: 165 (right Alt) is extended, 164 (left Alt) is not.
bool IsExtendedKey(uint16_t code) {
  return std::any_of(kExtendedKeys.begin(), kExtendedKeys.end(),
                     [&](const CodeRange& r) { return code >= r.lo && code <= r.hi; });
}

}  // namespace orvane::input
