#include "foundation/error.h"

#include <cstring>

namespace foundation {

std::string errnoDescription(int err) { return std::strerror(err); }

Error posixError(std::string domain, const std::string& what, int err) {
  return Error{std::move(domain), err, what + ": " + errnoDescription(err)};
}

std::string Error::description() const {
  return "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + localizedDescription +
         "\"";
}

}  // namespace foundation
