#include "input/key_tables.h"
#include "input/keyboard.h"
#include "input/text.h"

namespace orvane::input {

std::string normalizeKeyName(std::string_view key) {
  std::string k = trimSpace(key);
  if (k.size() == 1) return k;
  k = toLower(k);
  if (auto alias = keyAlias(k)) return std::string(*alias);
  return k;
}

std::string normalizeModifierName(std::string_view mod) {
  std::string m = toLower(trimSpace(mod));
  if (auto alias = modifierAlias(m)) return std::string(*alias);
  return m;
}

}  // namespace orvane::input
