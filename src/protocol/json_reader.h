#pragma once
// Reads one JSON object into a record's fields, with the rules the phone's lines and the
// settings file share:
// - The text holds exactly one JSON value, optionally surrounded by whitespace. An object
//   fills the fields; null fills nothing; any other top-level value fails.
// - A key is matched to a field exactly, otherwise ignoring letter case (simple case
//   folding); keys that match no field are skipped whatever they hold, at any depth, without
//   recursion. When several keys fill one field the last wins.
// - The kind of destination decides which values a key accepts; a value of another kind
//   fails the whole text:
//     string            a string; null leaves the field as it is
//     optional double   a number within the 64-bit float range; null makes it absent
//     int64             an integer literal (no fraction, no exponent) within the signed
//                       64-bit range; null leaves the field as it is
//     list of strings   an array of strings, null elements read as ""; null empties it
//     optional bool     true or false; null makes it absent
// - Escapes in strings are decoded; bytes that are not valid UTF-8 and unpaired surrogate
//   escapes become U+FFFD.
// - A syntax fault anywhere wins over a value of the wrong kind.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "support/result.h"

namespace orvane::protocol {

// One field: its key and where its value goes.
struct JsonField {
  enum class Kind : uint8_t { String, Float, Integer, StringList, Bool };

  JsonField(std::string_view k, std::string* d) : key(k), kind(Kind::String), dest(d) {}
  JsonField(std::string_view k, std::optional<double>* d) : key(k), kind(Kind::Float), dest(d) {}
  JsonField(std::string_view k, int64_t* d) : key(k), kind(Kind::Integer), dest(d) {}
  JsonField(std::string_view k, std::vector<std::string>* d) : key(k), kind(Kind::StringList), dest(d) {}
  JsonField(std::string_view k, std::optional<bool>* d) : key(k), kind(Kind::Bool), dest(d) {}

  // The destination if it has type T, else null.
  template <class T>
  T* As() const {
    return kind == KindOf<T>() ? static_cast<T*>(dest) : nullptr;
  }

  std::string_view key;
  Kind kind;
  void* dest;

 private:
  template <class T>
  static constexpr Kind KindOf() {
    if constexpr (std::is_same_v<T, std::string>) return Kind::String;
    if constexpr (std::is_same_v<T, std::optional<double>>) return Kind::Float;
    if constexpr (std::is_same_v<T, int64_t>) return Kind::Integer;
    if constexpr (std::is_same_v<T, std::vector<std::string>>) return Kind::StringList;
    if constexpr (std::is_same_v<T, std::optional<bool>>) return Kind::Bool;
  }
};

// On failure the error holds a short description of the fault (no prefix); the fields may
// then hold partial values.
orvane::Error ReadJsonObject(std::string_view text, std::span<const JsonField> fields);

// The same without the quick pass for flat objects of plain values: the general reader
// alone. Both give the same result for every text; tests compare them.
orvane::Error ReadJsonObjectGeneral(std::string_view text, std::span<const JsonField> fields);

}  // namespace orvane::protocol
