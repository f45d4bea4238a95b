/*
 * Brings names to the spelling the key tables use; lower-casing precedes the alias lookup, and a
 * one-byte key returns early so that TapNamedKey can see a capital.
 */
#include "input/key_tables.h"
#include "input/keyboard.h"
#include "input/text.h"

namespace orvane::input {

std::string NormalizeKeyName(std::string_view key) {
  std::string k = TrimSpace(key);
  if (k.size() == 1) return k;
  k = ToLower(k);
  if (auto alias = KeyAlias(k)) return std::string(*alias);
  return k;
}

std::string NormalizeModifierName(std::string_view mod) {
  std::string m = ToLower(TrimSpace(mod));
  if (auto alias = ModifierAlias(m)) return std::string(*alias);
  return m;
}

}  // namespace orvane::input
