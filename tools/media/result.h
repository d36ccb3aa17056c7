// Results of the media functions: a value or a one-line error message. Nothing in this library throws
// past its API; allocation failures and stream errors become messages as well.
#pragma once

#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace zelvo::media {

struct Error {
  std::string message;  // one line, no trailing newline
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }

  // Reading the value of a failed result is a caller bug; it stops the program instead of throwing.
  T& value() & { return checked(std::get_if<T>(&state_)); }
  const T& value() const& { return checked(std::get_if<T>(&state_)); }
  T&& value() && { return std::move(checked(std::get_if<T>(&state_))); }

  // The message of a failed result; empty for a success.
  const std::string& error() const {
    static const std::string kNone;
    const Error* failure = std::get_if<Error>(&state_);
    return failure ? failure->message : kNone;
  }

 private:
  template <class V>
  static V& checked(V* value) {
    if (!value) std::abort();
    return *value;
  }

  std::variant<T, Error> state_;
};

using Status = Result<std::monostate>;

inline Status success() {
  return std::monostate{};
}

// Runs body and turns any standard exception it raises (out of memory, stream failures) into an error
// message that starts with context.
template <class Body>
auto guarded(std::string_view context, Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const std::exception& e) {
    return Error{std::string(context) + ": " + e.what()};
  }
}

}  // namespace zelvo::media
