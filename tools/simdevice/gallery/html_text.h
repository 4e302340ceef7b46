#pragma once
// Text placed in the device's HTML pages (the gallery, the scenario report).

#include <string>
#include <string_view>

namespace simdevice {

// The text with the characters HTML gives a meaning escaped, safe in content and in attribute
// values in double quotes (the only quotes the pages use; an apostrophe stays as written).
std::string htmlEscaped(std::string_view text);

}  // namespace simdevice
