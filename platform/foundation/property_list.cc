/*
 * Converts property-list values to and from a typed JSON form and carries the base64 codec that
 * this form uses for data. toTypedJson tags each value with its type name and recurses into
 * dictionaries and arrays. fromTypedJson reverses this and returns an invalid-typed-value error at
 * the first node that does not fit. Type names are looked up by position in a table that follows
 * the PropertyListType enum, and the same positions index the value variant. The encoder and
 * decoder share one alphabet: the decoder's lambda computes the positions that the encoder's table
 * holds.
 */
#include "foundation/property_list.h"

#include <array>
#include <cmath>

#include "foundation/json.h"

namespace foundation {
namespace {

// The order must stay that of PropertyListType. typeName indexes this table with the enum value,
// and typeFromName casts the found index back to the enum.
constexpr std::array<std::string_view, 8> kTypeNames = {
    "string", "data", "date", "integer", "float", "boolean", "dictionary", "array"};

// A character's position here is the 6-bit value it encodes. base64Decode's value lambda computes
// the same positions.
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string_view typeName(PropertyListType type) { return kTypeNames[static_cast<size_t>(type)]; }

// The match is exact and case-sensitive, so "String" or any name not in the table gives nullopt.
std::optional<PropertyListType> typeFromName(std::string_view name) {
  for (size_t i = 0; i < kTypeNames.size(); ++i) {
    if (kTypeNames[i] == name) return static_cast<PropertyListType>(i);
  }
  return std::nullopt;
}

// The DataTag wrapper keeps data apart from the plain std::string alternative in the variant.
// Unwrapping it here lets callers see only Bytes, and they get nullptr for every other type.
const Bytes* PropertyListValue::asData() const {
  const auto* d = std::get_if<DataTag>(&storage);
  return d ? &d->bytes : nullptr;
}

namespace typedValueError {

Error invalid(std::string what) {
  return Error{kTypedValueErrorDomain, kTypedValueInvalid,
               "invalid typed value: " + std::move(what)};
}

}  // namespace typedValueError

// type() is the variant index, so each case's accessor matches the stored alternative.
Json toTypedJson(const PropertyListValue& value) {
  Json out = Json::object();
  out["type"] = std::string(typeName(value.type()));
  switch (value.type()) {
    case PropertyListType::kString:
      out["value"] = *value.asString();
      break;
    // Data is the one type stored under "base64" rather than "value", and fromTypedJson checks it
    // before it asks for "value".
    case PropertyListType::kData:
      out["base64"] = base64Encode(*value.asData());
      break;
    case PropertyListType::kDate:
      out["value"] = iso8601(*value.asDate());
      break;
    case PropertyListType::kInteger:
      out["value"] = *value.asInteger();
      break;
    case PropertyListType::kFloat:
      out["value"] = *value.asFloat();
      break;
    case PropertyListType::kBoolean:
      out["value"] = *value.asBoolean();
      break;
    case PropertyListType::kDictionary: {
      Json members = Json::object();
      for (const auto& [k, v] : *value.asDictionary()) members[k] = toTypedJson(v);
      out["value"] = std::move(members);
      break;
    }
    case PropertyListType::kArray: {
      Json items = Json::array();
      for (const auto& v : *value.asArray()) items.push_back(toTypedJson(v));
      out["value"] = std::move(items);
      break;
    }
  }
  return out;
}

// An error from any nested member is returned as it is, with no path to the member added, and any
// partly built dictionary or array is dropped.
Result<PropertyListValue> fromTypedJson(const Json& json) {
  if (!json.is_object() || !json.contains("type") || !json["type"].is_string())
    return typedValueError::invalid("expected an object with a \"type\"");
  std::string name = json["type"].get<std::string>();
  auto type = typeFromName(name);
  if (!type) return typedValueError::invalid("unknown type \"" + name + "\"");
  // This comes first because data objects carry no "value" member, so the check below would refuse
  // them.
  if (*type == PropertyListType::kData) {
    if (!json.contains("base64") || !json["base64"].is_string())
      return typedValueError::invalid("data needs a \"base64\" string");
    auto bytes = base64Decode(json["base64"].get<std::string>());
    if (!bytes) return typedValueError::invalid("\"base64\" is not valid base64");
    return PropertyListValue::data(std::move(*bytes));
  }
  if (!json.contains("value")) return typedValueError::invalid(name + " needs a \"value\"");
  const Json& v = json["value"];
  switch (*type) {
    case PropertyListType::kString:
      if (!v.is_string()) return typedValueError::invalid("string value must be a JSON string");
      return PropertyListValue::string(v.get<std::string>());
    case PropertyListType::kDate: {
      // A non-string value gives nullopt without being parsed, so it fails with the same message
      // as unparsable text.
      auto date = v.is_string() ? parseIso8601(v.get<std::string>()) : std::nullopt;
      if (!date) return typedValueError::invalid("date value must be ISO 8601 text");
      return PropertyListValue::date(*date);
    }
    case PropertyListType::kInteger: {
      auto i = exactInteger(v);
      if (!i) return typedValueError::invalid("integer value must be a whole number");
      return PropertyListValue::integer(*i);
    }
    // Any JSON number is accepted, so an integer 3 becomes the float 3.0.
    case PropertyListType::kFloat:
      if (!v.is_number()) return typedValueError::invalid("float value must be a number");
      return PropertyListValue::floating(v.get<double>());
    case PropertyListType::kBoolean:
      if (!v.is_boolean()) return typedValueError::invalid("boolean value must be true or false");
      return PropertyListValue::boolean(v.get<bool>());
    case PropertyListType::kDictionary: {
      if (!v.is_object()) return typedValueError::invalid("dictionary value must be an object");
      PropertyListDictionary dict;
      for (auto it = v.begin(); it != v.end(); ++it) {
        auto member = fromTypedJson(it.value());
        if (!member) return member.error();
        // emplace keeps the first value if a key repeats.
        dict.emplace(it.key(), std::move(member).value());
      }
      return PropertyListValue::dictionary(std::move(dict));
    }
    case PropertyListType::kArray: {
      if (!v.is_array()) return typedValueError::invalid("array value must be an array");
      PropertyListArray items;
      for (const auto& child : v) {
        auto item = fromTypedJson(child);
        if (!item) return item.error();
        items.push_back(std::move(item).value());
      }
      return PropertyListValue::array(std::move(items));
    }
    case PropertyListType::kData:
      break;  // handled above
  }
  return typedValueError::invalid("unreachable");
}

std::string base64Encode(std::string_view bytes) {
  std::string out;
  // Each 3 input bytes, or part of a group, become 4 characters. For example, 4 bytes reserve
  // (4+2)/3*4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // The loop takes only complete 3-byte groups. Up to 2 leftover bytes are handled after it.
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    out += kBase64Alphabet[(n >> 18) & 63];
    out += kBase64Alphabet[(n >> 12) & 63];
    out += kBase64Alphabet[(n >> 6) & 63];
    out += kBase64Alphabet[n & 63];
  }
  // One leftover byte yields two characters and "==", and two yield three characters and "=". For
  // example, "M" (0x4D) gives n = 0x4D0000, indexes 19 and 16, which is "TQ==".
  if (i < bytes.size()) {
    uint32_t n = uint8_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= uint8_t(bytes[i + 1]) << 8;
    out += kBase64Alphabet[(n >> 18) & 63];
    out += kBase64Alphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kBase64Alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  // Only padded text is accepted. Empty text passes and decodes to an empty string.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int j = 0; j < 4; ++j) {
      char c = text[i + j];
      // '=' counts as padding only in the final quartet and only at positions 2 or 3, so "A=B="
      // and '=' in an earlier quartet are refused.
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        v[j] = 0;
        ++pad;
      } else if (pad > 0 || (v[j] = value(c)) < 0) {
        return std::nullopt;
      }
    }
    uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out += static_cast<char>((n >> 16) & 255);
    // Padding decides how many of the three bytes are real: none drops nothing, one '=' drops the
    // last byte, and two drop the last two.
    if (pad < 2) out += static_cast<char>((n >> 8) & 255);
    if (pad < 1) out += static_cast<char>(n & 255);
  }
  return out;
}

}  // namespace foundation
