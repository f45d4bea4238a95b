#include "input/key_tables.h"

#include <algorithm>
#include <span>
#include <type_traits>

namespace orvane::input {

namespace {
template <class Table, class Field>
auto find(const Table& table, std::string_view name, Field field)
    -> std::optional<std::remove_cvref_t<decltype(table[0].*field)>> {
  auto it = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.name == name; });
  if (it == table.end()) return std::nullopt;
  return (*it).*field;
}

std::optional<std::string_view> findPair(std::span<const NamePair> table, std::string_view name) {
  auto it = std::find_if(table.begin(), table.end(), [&](const NamePair& e) { return e.from == name; });
  if (it == table.end()) return std::nullopt;
  return it->to;
}
}  // namespace

std::optional<std::string_view> keyAlias(std::string_view name) { return findPair(kKeyAliases, name); }
std::optional<std::string_view> modifierAlias(std::string_view name) {
  return findPair(kModifierAliases, name);
}
std::optional<std::string_view> shiftedSymbolKey(std::string_view name) {
  return findPair(kShiftedSymbols, name);
}
std::optional<uint16_t> mediaKey(std::string_view name) { return find(kMediaKeys, name, &NameCode::code); }
std::optional<int> brightnessDelta(std::string_view name) {
  return find(kBrightnessKeys, name, &BrightnessKey::delta);
}
std::optional<uint16_t> keyCode(std::string_view name) { return find(kKeyNames, name, &NameCode::code); }
std::optional<uint8_t> modifierFlag(std::string_view name) {
  return find(kModifierNames, name, &ModifierName::flag);
}

bool isExtendedKey(uint16_t code) {
  return std::any_of(kExtendedKeys.begin(), kExtendedKeys.end(),
                     [&](const CodeRange& r) { return code >= r.lo && code <= r.hi; });
}

}  // namespace orvane::input
