// The JSON value type by name only, for headers that declare functions over JSON values or pass
// them by reference. A unit that builds, reads or copies a value includes foundation/json.h:
// nlohmann-json's full header costs every unit that includes it seconds of compile time.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace foundation {

using Json = nlohmann::json;

}  // namespace foundation
