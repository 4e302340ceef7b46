// The JSON value type by name only, for headers that declare functions over JSON values or pass
// them by reference. A unit that builds, reads or copies a value includes foundation/json.h:
// nlohmann-json's full header costs every unit that includes it seconds of compile time.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace foundation {

using Json = nlohmann::json;

// An optional value as JSON: the value, or null when absent (defined in foundation/json.h).
template <typename T>
Json optionalJson(const std::optional<T>& value);

// A JSON value that a type in a header holds without that header naming nlohmann-json in full:
// it owns one Json on the heap and copies it with itself. Reading or changing the value (`*`,
// `->`) needs foundation/json.h. A moved-from box holds nothing until it is assigned again.
class JsonBox {
 public:
  JsonBox();  // null
  JsonBox(Json value);
  JsonBox(const JsonBox& other);
  JsonBox(JsonBox&& other) noexcept;
  JsonBox& operator=(const JsonBox& other);
  JsonBox& operator=(JsonBox&& other) noexcept;
  ~JsonBox();

  // An empty object, {}.
  static JsonBox object();

  Json& operator*() { return *value_; }
  const Json& operator*() const { return *value_; }
  Json* operator->() { return value_.get(); }
  const Json* operator->() const { return value_.get(); }

 private:
  std::unique_ptr<Json> value_;
};

}  // namespace foundation
