// Error: what a failed platform call reports, shaped like Foundation's NSError (a domain, a code
// and a localized description). Results carry it; exceptions never cross a module boundary.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace foundation {

struct Error {
  std::string domain;
  int code = 0;
  std::string localizedDescription;

  // The full printed form, as an error prints itself in a log line:
  // Error Domain=D Code=N "description"
  std::string description() const;
};

// A value or an Error; the small `expected` this code base uses for fallible calls.
template <typename T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return std::get<0>(v_); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const T& operator*() const& { return value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace foundation
