/*
 * Reads the device's JSON state files and explains, in readable words, why one cannot be used.
 * readStateFile treats a missing file as no state. parseStateObject sorts bad text into empty,
 * binary, unparsable or non-object before it returns the top-level object. JsonReader then pulls
 * typed members out of that object. Nested readers from object() and objects() share one problem
 * slot with their parent, and each extends the dotted path. After the first problem is recorded,
 * later reads return fallbacks, so a caller can read every field and then check once.
 */
#include "foundation/state_file.h"

#include <cerrno>

#include "foundation/file_system.h"
#include "foundation/json.h"

namespace foundation {
namespace {

constexpr const char* kStateFileErrorDomain = "StateFileErrorDomain";

// How a value reads in a problem: "a string", "an integer", "null".
std::string kindOf(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      // Booleans are named by their literal value rather than as "a boolean", so a problem says
      // "found true".
      return value.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "an integer (" + value.dump() + ")";
    case Json::value_t::number_float:
      return "a number (" + value.dump() + ")";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    default:
      // This is reached for binary and discarded values, which JSON text never yields.
      return "binary data";
  }
}

// A text as a problem quotes it: escaped, and cut after a few words.
std::string quoted(const std::string& text) {
  // The cut is by bytes and can split a multi-byte character. The replace handler makes dump
  // substitute U+FFFD instead of throwing. For example, 50 characters become the first 40 in
  // quotes followed by "...".
  constexpr size_t kLongest = 40;
  const bool cut = text.size() > kLongest;
  return Json(cut ? text.substr(0, kLongest) : text)
             .dump(-1, ' ', false, Json::error_handler_t::replace) +
         (cut ? "..." : "");
}

bool isString(const Json& v) { return v.is_string(); }
bool isBoolean(const Json& v) { return v.is_boolean(); }
// Dates are ISO 8601 strings, so a string that does not parse fails as a date.
bool isDate(const Json& v) { return v.is_string() && parseIso8601(v.get<std::string>()); }
bool isInteger(const Json& v) { return v.is_number_integer(); }
bool isNumber(const Json& v) { return v.is_number(); }
bool isArray(const Json& v) { return v.is_array(); }
bool isObject(const Json& v) { return v.is_object(); }

}  // namespace

Result<std::optional<std::string>> readStateFile(const std::string& path) {
  auto text = FileSystem::real().read(path);
  if (text) return std::optional<std::string>(std::move(text).value());
  // Only a missing file counts as "no state". Every other read error is passed on.
  if (text.error().code == ENOENT) return std::optional<std::string>();
  return text.error();
}

Result<Json> parseStateObject(std::string_view text) {
  // These checks run in order, so whitespace-only text reports "empty" and not a JSON syntax
  // error.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return cocoaError::readCorrupt("empty, not JSON text");
  }
  // Text that is not UTF-8, or holds a NUL, is no JSON file of ours.
  if (text.find('\0') != std::string_view::npos || !isValidUTF8(text)) {
    return cocoaError::readCorrupt("binary data, not JSON text");
  }
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    std::string why = "not JSON";
    // The first parse only detects failure. This second parse exists to obtain the library's
    // message from its exception, and its result is never used.
    try {
      const Json again = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
      // "[json.exception.parse_error.101] parse error at line 1, column 9: syntax error while
      // parsing object - unexpected end of input; expected '}'", without its tag and without
      // the text it last read.
      std::string what = e.what();
      // The tag is stripped only when the message starts with "[json.exception", so other messages
      // are kept whole.
      if (const size_t tag = what.find("] ");
          what.rfind("[json.exception", 0) == 0 && tag != std::string::npos) {
        what.erase(0, tag + 2);
      }
      if (const size_t read = what.find("; last read: "); read != std::string::npos) {
        what.erase(read);
      }
      why += " (" + what + ")";
    }
    return cocoaError::readCorrupt(why);
  }
  // For example, "[1]" is refused as "JSON text that is an array, not an object".
  if (!value.is_object()) {
    return cocoaError::readCorrupt("JSON text that is " + kindOf(value) + ", not an object");
  }
  return value;
}

// An empty remedy drops the parenthesised part, so the message ends at "the device leaves it as it
// is".
Error damagedStateFile(const std::string& what, const std::string& path, const std::string& problem,
                       const std::string& remedy) {
  return cocoaError::readCorrupt(what + " " + path + " is damaged: " + problem +
                                 "; the device leaves it as it is" +
                                 (remedy.empty() ? "" : " (" + remedy + ")"));
}

// A root reader owns a fresh, empty problem slot and an empty path, so its problems name members
// without a prefix.
JsonReader::JsonReader(const Json& value)
    : JsonReader(value, "", std::make_shared<std::optional<std::string>>()) {}

JsonReader::JsonReader(const Json& value, std::string path, Problem problem)
    : value_(value), path_(std::move(path)), problem_(std::move(problem)) {
  // The name "" makes the problem carry this reader's own path, e.g. "items[1]: expected an
  // object, found an integer (5)".
  if (!value_.is_object()) fail("", "expected an object, found " + kindOf(value_));
}

// For example, path "a" and name "b" give "a.b". At the root, name "b" gives "b", and an empty
// name gives the path itself.
std::string JsonReader::pathOf(std::string_view name) const {
  if (name.empty()) return path_;
  if (path_.empty()) return std::string(name);
  return path_ + "." + std::string(name);
}

void JsonReader::fail(std::string_view name, const std::string& what) {
  // Only the first problem is kept, even across nested readers, because they share the slot.
  if (problem_->has_value()) return;
  const std::string path = pathOf(name);
  *problem_ = path.empty() ? what : path + ": " + what;
}

// A member that is present but null counts here, unlike in require and member.
bool JsonReader::has(std::string_view name) const {
  return value_.is_object() && value_.contains(name);
}

void JsonReader::require(std::string_view name) {
  const Json* v = any(name);
  // A null member counts as missing.
  if (!v || v->is_null()) fail(name, "missing");
}

const Json* JsonReader::any(std::string_view name) const {
  if (!value_.is_object()) return nullptr;
  auto it = value_.find(name);
  return it == value_.end() ? nullptr : &*it;
}

// Absent and null members both give nullptr without a problem, so optional fields may be left out
// or set to null. Nothing is read while ok() is false.
const Json* JsonReader::member(std::string_view name, bool (*test)(const Json&),
                               const char* expected) {
  if (!ok()) return nullptr;
  const Json* v = any(name);
  if (!v || v->is_null()) return nullptr;
  if (!test(*v)) {
    fail(name, std::string("expected ") + expected + ", found " + kindOf(*v));
    return nullptr;
  }
  return v;
}

std::string JsonReader::string(std::string_view name, std::string fallback) {
  const Json* v = member(name, isString, "a string");
  return v ? v->get<std::string>() : fallback;
}

std::optional<std::string> JsonReader::optionalString(std::string_view name) {
  const Json* v = member(name, isString, "a string");
  return v ? std::optional<std::string>(v->get<std::string>()) : std::nullopt;
}

std::optional<int64_t> JsonReader::optionalInteger(std::string_view name, int64_t min,
                                                   int64_t max) {
  const Json* v = member(name, isInteger, "an integer");
  if (!v) return std::nullopt;
  const std::optional<int64_t> n = exactInteger(*v);
  // The bounds are inclusive. For example, min 0 and max 10 with 11 records "expected an integer
  // from 0 to 10, found 11".
  if (!n || *n < min || *n > max) {
    fail(name, "expected an integer from " + std::to_string(min) + " to " + std::to_string(max) +
                   ", found " + v->dump());
    return std::nullopt;
  }
  return n;
}

int64_t JsonReader::integer(std::string_view name, int64_t fallback, int64_t min, int64_t max) {
  return optionalInteger(name, min, max).value_or(fallback);
}

uint64_t JsonReader::unsignedInteger(std::string_view name, uint64_t fallback) {
  const Json* v = member(name, isInteger, "an integer");
  if (!v) return fallback;
  // The JSON parser stores non-negative integers as unsigned, so this refuses only negative ones,
  // e.g. "found -1".
  if (!v->is_number_unsigned()) {
    fail(name, "expected an integer from 0, found " + v->dump());
    return fallback;
  }
  return v->get<uint64_t>();
}

double JsonReader::number(std::string_view name, double fallback, double min, double max) {
  const Json* v = member(name, isNumber, "a number");
  if (!v) return fallback;
  const double n = v->get<double>();
  // The condition is negated so that a NaN, which fails both comparisons, is also refused.
  if (!(n >= min && n <= max)) {
    fail(name, "expected a number from " + Json(min).dump() + " to " + Json(max).dump() +
                   ", found " + v->dump());
    return fallback;
  }
  return n;
}

bool JsonReader::boolean(std::string_view name, bool fallback) {
  const Json* v = member(name, isBoolean, "true or false");
  return v ? v->get<bool>() : fallback;
}

std::optional<Date> JsonReader::date(std::string_view name) {
  // The test and its wording name a time, so a non-string reports "expected an ISO 8601 time"
  // rather than "a string".
  const Json* v = member(name, isString, "an ISO 8601 time");
  if (!v) return std::nullopt;
  auto date = parseIso8601(v->get<std::string>());
  if (!date) fail(name, "expected an ISO 8601 time, found " + quoted(v->get<std::string>()));
  return date;
}

const Json* JsonReader::arrayOf(std::string_view name, bool (*test)(const Json&),
                                const char* expected) {
  const Json* list = member(name, isArray, "an array");
  if (!list) return nullptr;
  // The first bad item is reported as name[i], with strings quoted. The whole list is then
  // refused, so strings() and dates() return empty.
  for (size_t i = 0; i < list->size(); ++i) {
    const Json& item = (*list)[i];
    if (!test(item)) {
      const std::string found = item.is_string() ? quoted(item.get<std::string>()) : kindOf(item);
      fail(std::string(name) + "[" + std::to_string(i) + "]",
           std::string("expected ") + expected + ", found " + found);
      return nullptr;
    }
  }
  return list;
}

std::vector<std::string> JsonReader::strings(std::string_view name) {
  std::vector<std::string> out;
  if (const Json* list = arrayOf(name, isString, "a string")) {
    for (const Json& item : *list) out.push_back(item.get<std::string>());
  }
  return out;
}

std::vector<Date> JsonReader::dates(std::string_view name) {
  std::vector<Date> out;
  if (const Json* list = arrayOf(name, isDate, "an ISO 8601 time")) {
    // Dereferencing is sound because arrayOf has already parsed every item with isDate.
    for (const Json& item : *list) out.push_back(*parseIso8601(item.get<std::string>()));
  }
  return out;
}

std::optional<JsonReader> JsonReader::object(std::string_view name) {
  const Json* v = member(name, isObject, "an object");
  if (!v) return std::nullopt;
  // The child reader shares problem_, so a problem found inside it stops this reader too.
  return JsonReader(*v, pathOf(name), problem_);
}

std::vector<JsonReader> JsonReader::objects(std::string_view name) {
  std::vector<JsonReader> out;
  const Json* list = member(name, isArray, "an array");
  if (!list) return out;
  // Items are walked in order. A non-object item records a problem in its reader's constructor,
  // and the loop's check then stops before any later item gets a reader.
  for (size_t i = 0; i < list->size() && ok(); ++i) {
    out.push_back(JsonReader((*list)[i], pathOf(name) + "[" + std::to_string(i) + "]", problem_));
  }
  return out;
}

// This returns the raw array when present and well typed. Its items are not checked.
const Json* JsonReader::array(std::string_view name) { return member(name, isArray, "an array"); }

}  // namespace foundation
