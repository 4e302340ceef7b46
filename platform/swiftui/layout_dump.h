// The layout dump: a laid-out tree as JSON, for `widget render --layout`, the gallery's checks
// of cut text and tests that read frames. A pure function of the result; any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "swiftui/layout.h"

namespace swiftui {

// {"size": {...}, "widgetURL": U|null, "root": NODE}; NODE = {"kind", "frame": {"x", "y",
// "width", "height"}, properties..., "children": [...]}; numbers rounded to 1/1000 point. A Text
// node whose frame cuts lines off its text has "truncated": true.
nlohmann::json layoutDump(const LayoutResult& result);

}  // namespace swiftui
