#pragma once
// Errors are values: an operation returns Error (empty when it succeeded) or Result<T>
// (a value or an error). Both say which they are the same way: Ok() when it succeeded,
// Failed() when it did not; neither converts to bool. Texts are short lower-case phrases; a
// wrapping error puts its own words before the cause.
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace orvane {

class Error {
 public:
  Error() = default;  // no error
  static Error Of(std::string text) { Error e; e.text_ = std::move(text); return e; }
  // An error that also carries the system's code, so callers can tell kinds apart (for
  // example an address already in use) without parsing the text.
  static Error Of(std::string text, std::error_code code) {
    Error e = Of(std::move(text));
    e.code_ = code;
    return e;
  }
  static Error FromCode(std::error_code code) { return Of(code.message(), code); }

  bool Ok() const { return !text_.has_value(); }
  bool Failed() const { return text_.has_value(); }
  const std::string& Text() const {
    static const std::string empty;
    return text_ ? *text_ : empty;
  }
  // "prefix: cause", as a wrapping error reads.
  Error Wrap(const std::string& prefix) const {
    return Ok() ? *this : Of(prefix + ": " + *text_, code_);
  }
  // The system code, if the error came with one.
  std::error_code Code() const { return code_; }

  bool operator==(const Error& other) const = default;

 private:
  std::optional<std::string> text_;
  std::error_code code_;
};

template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}              // NOLINT: implicit by design
  Result(orvane::Error err) : v_(std::move(err)) {}      // NOLINT: implicit by design

  bool Ok() const { return std::holds_alternative<T>(v_); }
  bool Failed() const { return !Ok(); }
  T& Value() { return std::get<T>(v_); }
  const T& Value() const { return std::get<T>(v_); }
  T& operator*() { return Value(); }
  const T& operator*() const { return Value(); }
  T* operator->() { return &Value(); }
  const T* operator->() const { return &Value(); }
  // The error; an empty one when the result holds a value.
  orvane::Error Error() const { return Ok() ? orvane::Error() : std::get<orvane::Error>(v_); }

 private:
  std::variant<T, orvane::Error> v_;
};

}  // namespace orvane
