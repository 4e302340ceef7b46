// PropertyListValue: the values a user-defaults suite keeps, with their types apart: string,
// data (bytes), date, integer, float, boolean, dictionary (string keys) and array.
// Plain value type; safe to copy between threads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/date.h"
#include "foundation/error.h"
#include "foundation/json_fwd.h"

namespace foundation {

struct PropertyListValue;
using Bytes = std::string;  // raw bytes; std::string for cheap interop with SQLite and JSON
using PropertyListDictionary = std::map<std::string, PropertyListValue>;
using PropertyListArray = std::vector<PropertyListValue>;

enum class PropertyListType {
  kString,
  kData,
  kDate,
  kInteger,
  kFloat,
  kBoolean,
  kDictionary,
  kArray
};

// Type names as `defaults read-type` and the typed JSON use them: "string", "data", ...
std::string_view typeName(PropertyListType type);
std::optional<PropertyListType> typeFromName(std::string_view name);

struct DataTag {
  Bytes bytes;
  bool operator==(const DataTag&) const = default;
};

struct PropertyListValue {
  std::variant<std::string, DataTag, Date, int64_t, double, bool, PropertyListDictionary,
               PropertyListArray>
      storage;

  static PropertyListValue string(std::string s) { return {std::move(s)}; }
  static PropertyListValue data(Bytes b) { return {DataTag{std::move(b)}}; }
  static PropertyListValue date(Date d) { return {d}; }
  static PropertyListValue integer(int64_t i) { return {i}; }
  static PropertyListValue floating(double f) { return {f}; }
  static PropertyListValue boolean(bool b) { return {b}; }
  static PropertyListValue dictionary(PropertyListDictionary d) { return {std::move(d)}; }
  static PropertyListValue array(PropertyListArray a) { return {std::move(a)}; }

  PropertyListType type() const { return static_cast<PropertyListType>(storage.index()); }
  const std::string* asString() const { return std::get_if<std::string>(&storage); }
  const Bytes* asData() const;
  const Date* asDate() const { return std::get_if<Date>(&storage); }
  const int64_t* asInteger() const { return std::get_if<int64_t>(&storage); }
  const double* asFloat() const { return std::get_if<double>(&storage); }
  const bool* asBoolean() const { return std::get_if<bool>(&storage); }
  const PropertyListDictionary* asDictionary() const {
    return std::get_if<PropertyListDictionary>(&storage);
  }
  const PropertyListArray* asArray() const { return std::get_if<PropertyListArray>(&storage); }

  bool operator==(const PropertyListValue&) const = default;
};

// The typed JSON of `defaults export`: {"type": "string", "value": S}, {"type": "data",
// "base64": B}, {"type": "date", "value": ISO8601}, dictionaries and arrays nesting typed
// values under "value".
Json toTypedJson(const PropertyListValue& value);
Result<PropertyListValue> fromTypedJson(const Json& json);

// Why typed JSON was refused (`defaults import`, the typed values of the device's files).
inline constexpr const char* kTypedValueErrorDomain = "SimDeviceDefaults";
inline constexpr int kTypedValueInvalid = 1;
namespace typedValueError {
Error invalid(std::string what);  // "invalid typed value: WHAT"
}  // namespace typedValueError

std::string base64Encode(std::string_view bytes);
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace foundation
