/*
 * Reads and writes JSON with the rules of Foundation's JSONSerialization on top of nlohmann-json.
 * parseJson parses without exceptions, and only on failure parses again with exceptions to get
 * nlohmann's message for the error. serializeJson first rebuilds the tree through writableTree,
 * which rejects non-finite numbers and turns integral doubles into integers, then dumps it
 * compactly with strict UTF-8 checking. The remaining helpers validate UTF-8, extract exact
 * integers and print objects as a dictionary prints itself. JsonBox owns one heap Json and
 * deep-copies it on copy.
 */
#include "foundation/json.h"

#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace foundation {
namespace {

// The tree as JSONSerialization writes it, in one walk: a number JSON cannot carry is an
// error, and a fractional-typed number with an integral value becomes an integer ("7", not
// "7.0").
Result<Json> writableTree(const Json& v) {
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (!std::isfinite(d)) {
      const char* named = std::isnan(d) ? "NaN" : (d > 0 ? "inf" : "-inf");
      return cocoaError::writeInvalid(std::string("Invalid number value (") + named +
                                      ") in JSON write");
    }
    // 9007199254740992 is 2^53, below which every integral double converts to int64_t exactly: 7.0
    // is written "7", while 1e20 stays a double.
    if (std::trunc(d) == d && std::fabs(d) < 9007199254740992.0)
      return Json(static_cast<int64_t>(d));
    return v;
  }
  if (!v.is_structured()) return v;
  // Containers are rebuilt rather than edited in place, so the caller's value is untouched, and an
  // error in any child ends the whole write.
  Json out = v.is_object() ? Json::object() : Json::array();
  for (auto it = v.begin(); it != v.end(); ++it) {
    auto child = writableTree(it.value());
    if (!child) return child.error();
    if (v.is_object()) {
      out[it.key()] = std::move(child).value();
    } else {
      out.push_back(std::move(child).value());
    }
  }
  return out;
}

std::string describeValue(const Json& v) {
  if (v.is_object()) return describeJsonObject(v);
  // String contents are printed as they are, without JSON escaping.
  if (v.is_string()) return "\"" + v.get<std::string>() + "\"";
  if (v.is_null()) return "<null>";
  if (v.is_number_float() && !std::isfinite(v.get<double>())) {
    // As a Double prints itself; JSON has no spelling for these.
    double d = v.get<double>();
    return std::isnan(d) ? "nan" : (d > 0 ? "inf" : "-inf");
  }
  if (v.is_array()) {
    std::string out = "[";
    bool first = true;
    for (const auto& child : v) {
      if (!first) out += ", ";
      first = false;
      out += describeValue(child);
    }
    return out + "]";
  }
  // Booleans and finite numbers fall through to nlohmann's own spelling.
  return v.dump();
}

}  // namespace

Result<Json> parseJson(std::string_view bytes) {
  // With exceptions off, a failed parse yields a discarded value instead of throwing.
  Json value = Json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    // nlohmann reports no position without exceptions; a second pass with them names it.
    try {
      Json ignored = Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::exception& e) {  // a syntax error, or a number too large for a double
      return cocoaError::readCorrupt(
          "The data couldn't be read because it isn't in the correct format. (" +
          std::string(e.what()) + ")");
    }
    // Reached only if the second parse succeeds where the first failed.
    return cocoaError::readCorrupt(
        "The data couldn't be read because it isn't in the correct format.");
  }
  if (!value.is_object() && !value.is_array()) {
    return cocoaError::readCorrupt(
        "JSON text did not start with array or object and option to allow fragments not set.");
  }
  return value;
}

Result<std::string> serializeJson(const Json& value) {
  auto tree = writableTree(value);
  if (!tree) return tree.error();
  try {
    // An indent of -1 gives compact output; the strict handler throws on a string that is not
    // valid UTF-8, which is caught below.
    return tree->dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception& e) {
    return cocoaError::writeInvalid("Invalid string value in JSON write (" + std::string(e.what()) +
                                    ")");
  }
}

bool isValidUTF8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4;
    // a continuation byte or 0xF8 and above gives 0.
    size_t length = c < 0x80           ? 1
                    : (c >> 5) == 0x6  ? 2
                    : (c >> 4) == 0xE  ? 3
                    : (c >> 3) == 0x1E ? 4
                                       : 0;
    if (length == 0 || i + length > text.size()) return false;
    // The mask keeps the payload bits of the lead byte: 0x7F >> 2 = 0x1F for two bytes, 0x0F for
    // three, 0x07 for four.
    uint32_t code = length == 1 ? c : c & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // For example, C0 80 decodes to 0, below the smallest two-byte value 0x80, so it is rejected
    // as overlong.
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

std::optional<int64_t> exactInteger(const Json& value) {
  if (value.is_number_integer()) {
    // An unsigned value above INT64_MAX has no int64_t form.
    if (value.is_number_unsigned() &&
        value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return std::nullopt;
    return value.get<int64_t>();
  }
  if (value.is_number_float()) {
    double d = value.get<double>();
    // The range is [-2^63, 2^63): 2^63 itself is excluded because it would overflow the cast.
    if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 &&
        d < 9223372036854775808.0)
      return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

std::optional<double> numberValue(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  // Integers come back as doubles, so magnitudes above 2^53 may round.
  return value.get<double>();
}

std::string describeJsonObject(const Json& object) {
  if (!object.is_object()) return describeValue(object);
  // An empty dictionary prints as "[:]", not "[]".
  if (object.empty()) return "[:]";
  std::string out = "[";
  bool first = true;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (!first) out += ", ";
    first = false;
    out += "\"" + it.key() + "\": " + describeValue(it.value());
  }
  return out + "]";
}

JsonBox::JsonBox() : value_(std::make_unique<Json>()) {}
JsonBox::JsonBox(Json value) : value_(std::make_unique<Json>(std::move(value))) {}
// A moved-from box (null pointer) copies as another empty box instead of dereferencing null.
JsonBox::JsonBox(const JsonBox& other)
    : value_(other.value_ ? std::make_unique<Json>(*other.value_) : nullptr) {}
JsonBox::JsonBox(JsonBox&& other) noexcept = default;
JsonBox& JsonBox::operator=(const JsonBox& other) {
  if (this != &other) value_ = other.value_ ? std::make_unique<Json>(*other.value_) : nullptr;
  return *this;
}
JsonBox& JsonBox::operator=(JsonBox&& other) noexcept = default;
JsonBox::~JsonBox() = default;

JsonBox JsonBox::object() { return JsonBox(Json::object()); }

}  // namespace foundation
