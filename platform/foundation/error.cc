/*
 * Builds Error values. posixError joins the caller's text with the system's text for errno, and
 * each cocoaError factory pairs kCocoaErrorDomain with one fixed code while keeping the caller's
 * description as given. description() prints all three fields in one line.
 */
#include "foundation/error.h"

#include <cstring>

namespace foundation {

// The text std::strerror returns is copied into the result at once.
std::string errnoDescription(int err) { return std::strerror(err); }

Error posixError(std::string domain, const std::string& what, int err) {
  return Error{std::move(domain), err, what + ": " + errnoDescription(err)};
}

namespace cocoaError {

Error noSuchFile(std::string description) {
  return Error{kCocoaErrorDomain, kFileNoSuchFileError, std::move(description)};
}

Error fileReadNoSuchFile(std::string description) {
  return Error{kCocoaErrorDomain, kFileReadNoSuchFileError, std::move(description)};
}

Error fileWriteUnknown(std::string description) {
  return Error{kCocoaErrorDomain, kFileWriteUnknownError, std::move(description)};
}

Error readCorrupt(std::string description) {
  return Error{kCocoaErrorDomain, kPropertyListReadCorruptError, std::move(description)};
}

Error writeInvalid(std::string description) {
  return Error{kCocoaErrorDomain, kPropertyListWriteInvalidError, std::move(description)};
}

}  // namespace cocoaError

std::string Error::description() const {
  // For example: Error Domain=NSCocoaErrorDomain Code=4 "x". Quotes inside the description are
  // printed as they are.
  return "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + localizedDescription +
         "\"";
}

}  // namespace foundation
