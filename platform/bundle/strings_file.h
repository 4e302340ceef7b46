// String tables: the parser of Localizable.strings files (the old-style property-list grammar,
// UTF-8 or UTF-16 with a byte-order mark). Pure functions; any thread.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "foundation/error.h"

namespace bundle {

// Parses the text of a Localizable.strings file ("KEY" = "text"; with comments and escapes).
foundation::Result<std::map<std::string, std::string, std::less<>>> parseStringsFile(
    std::string_view text);

}  // namespace bundle
