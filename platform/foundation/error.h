// Error: what a failed platform call reports, shaped like Foundation's NSError (a domain, a code
// and a localized description). Results carry it; exceptions never cross a module boundary.
#pragma once

#include <optional>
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

// errno as text and as an Error: the one place the system's error numbers are described.
// The system's text for `err` ("No such file or directory").
std::string errnoDescription(int err);
// An Error in `domain` coded by `err`, described as "WHAT: the system's text".
Error posixError(std::string domain, const std::string& what, int err);

// The domain of the system's own errors, coded by errno (ENOENT for a file that is not there).
inline constexpr const char* kPosixErrorDomain = "NSPOSIXErrorDomain";

// NSCocoaErrorDomain: what Foundation's own file, property-list and JSON calls report, with
// Cocoa's codes, so a log line reads as it would on the phone.
inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
enum CocoaErrorCode : int {
  kFileNoSuchFileError = 4,
  kFileReadNoSuchFileError = 260,
  kFileWriteUnknownError = 512,
  kPropertyListReadCorruptError = 3840,
  kPropertyListWriteInvalidError = 3852,
};

// The errors of kCocoaErrorDomain, one factory per code.
namespace cocoaError {
Error noSuchFile(std::string description);
Error fileReadNoSuchFile(std::string description);
Error fileWriteUnknown(std::string description);
Error readCorrupt(std::string description);
Error writeInvalid(std::string description);
}  // namespace cocoaError

// A value or an Error; the small `expected` this code base uses for fallible calls. Must be
// used: a caller that means to go on whatever happened says so with ignoreResult.
template <typename T>
class [[nodiscard]] Result {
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

// A call that answers nothing but whether it worked: success, or an Error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

// Drops a Result on purpose; `why` says, where it is dropped, why going on whatever happened
// is right.
template <typename T>
inline void ignoreResult(const Result<T>&, const char* why) {
  (void)why;
}

}  // namespace foundation
