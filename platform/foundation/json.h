// JSON with the semantics of Foundation's JSONSerialization, over nlohmann-json.
//
// Reading with no options accepts only an object or an array at the top level; anything else
// (a bare string, number, literal, empty or broken text) is an Error with a description.
// Integers and fractional numbers stay apart: "7" is an integer, "7.5" is not. Writing is
// compact (no insignificant white space); a non-finite number or a string that is not valid
// UTF-8 cannot be written and gives an Error whose localizedDescription says why.
// Stateless functions; safe from any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/error.h"
#include "foundation/json_fwd.h"

namespace foundation {

// JSON reading and writing fail as Foundation's JSONSerialization does, in the Cocoa domain.
inline constexpr const char* kJsonErrorDomain = kCocoaErrorDomain;

// Parses UTF-8 JSON text; only an object or an array is accepted at the top level.
Result<Json> parseJson(std::string_view bytes);
// Writes compact JSON. Fails on NaN or infinity anywhere in the tree and on invalid UTF-8.
Result<std::string> serializeJson(const Json& value);

// Whether `text` is well-formed UTF-8, which JSON text is: no stray or missing continuation
// bytes, overlong forms, surrogates or values past U+10FFFF.
bool isValidUTF8(std::string_view text);

// The number as a signed 64-bit integer when it is exactly one (7 or 7.0, not 7.5 or "7").
std::optional<int64_t> exactInteger(const Json& value);
// The number as a double when the value is any JSON number.
std::optional<double> numberValue(const Json& value);
template <typename T>
Json optionalJson(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// A printed form of an object, as a dictionary prints itself in a log line:
// ["key": value, "key2": value2]
std::string describeJsonObject(const Json& object);

}  // namespace foundation
