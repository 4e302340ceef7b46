// Localized strings as the view toolkit reads them: the lookup a widget's string table offers
// the layout, and the printf-style formatting a localized format applies to its arguments. Pure
// functions; any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "swiftui/view.h"

namespace swiftui {

// Looks a localization key up; nothing when the table has no text for it.
using StringTable = std::function<std::optional<std::string>(std::string_view key)>;

// Applies printf-style arguments the way a localized format does: "%lld", "%d", "%@", "%f",
// positional "%1$@", "%%". A specifier without an argument is kept as written.
std::string formatLocalized(std::string_view format, const std::vector<TextArgument>& arguments);

}  // namespace swiftui
