#pragma once
// Errors are values: an operation returns Error (empty when it succeeded) or Result<T>
// (a value or an error). Texts are short lower-case phrases; a wrapping error puts its own
// words before the cause.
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

  explicit operator bool() const { return text_.has_value(); }  // true when there is an error
  bool ok() const { return !text_.has_value(); }
  const std::string& text() const {
    static const std::string empty;
    return text_ ? *text_ : empty;
  }
  // "prefix: cause", as a wrapping error reads.
  Error Wrap(const std::string& prefix) const {
    return ok() ? *this : Of(prefix + ": " + *text_, code_);
  }
  // The system code, if the error came with one.
  std::error_code code() const { return code_; }

  bool operator==(const Error& other) const = default;

 private:
  std::optional<std::string> text_;
  std::error_code code_;
};

template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error err) : v_(std::move(err)) {}  // NOLINT: implicit by design

  bool ok() const { return std::holds_alternative<T>(v_); }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<T>(v_); }
  const T& value() const { return std::get<T>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  Error error() const { return ok() ? Error() : std::get<Error>(v_); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace orvane
