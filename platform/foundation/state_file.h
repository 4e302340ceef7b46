// The device's own state files read back (the home screen, the clock, the background transfer
// records, the owner of a container): a file that is missing means "never set"; one that was
// cut short, damaged or written by another program is an Error that names the file and says
// what is wrong, and is never taken for an empty or fresh state. JsonReader checks the type of
// every member as it is read, so that a value of the wrong type is reported by its path instead
// of being read as something it is not. Used by the device's processes on one thread each; the
// functions are stateless.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/date.h"
#include "foundation/error.h"
#include "foundation/json_fwd.h"

namespace foundation {

// The bytes of the file at `path`; nothing when there is no such file; an Error naming the file
// when it cannot be read (a folder in its place, no permission).
Result<std::optional<std::string>> readStateFile(const std::string& path);

// `text` as a JSON object, or what is wrong with it in a few words: "binary data, not JSON
// text", "not JSON (syntax error ... unexpected end of input ...)", "a JSON array, not an
// object".
Result<Json> parseStateObject(std::string_view text);

// The Error of a state file that cannot be taken for what it holds: "`what` PATH is damaged:
// PROBLEM; the device leaves it as it is". `remedy`, when given, follows: what a person can do.
Error damagedStateFile(const std::string& what, const std::string& path, const std::string& problem,
                       const std::string& remedy = "");

// Reads the members of a JSON object. The first value that is not what it should be is kept as
// the reader's problem, named by its path ("widgets[1].budget.limit: expected an integer, found
// a string"); reads after that give their defaults, so that a reader reads straight on and asks
// once at the end. An absent member gives the default (a file written before the member existed
// lacks it), and so does null where the member is optional. The readers of nested objects share
// their parent's problem. Holds a reference to the value: it must outlive the reader.
class JsonReader {
 public:
  // `value` must be an object; anything else is the problem.
  explicit JsonReader(const Json& value);

  // The first problem found; nothing while everything read was as it should be.
  const std::optional<std::string>& problem() const { return *problem_; }
  bool ok() const { return !problem_->has_value(); }

  bool has(std::string_view name) const;
  // A problem when the member is absent (or null).
  void require(std::string_view name);
  // Records a problem the caller found with member `name` ("" for the object itself).
  void fail(std::string_view name, const std::string& what);

  std::string string(std::string_view name, std::string fallback = "");
  std::optional<std::string> optionalString(std::string_view name);
  // A whole number within [min, max].
  int64_t integer(std::string_view name, int64_t fallback, int64_t min = INT64_MIN,
                  int64_t max = INT64_MAX);
  std::optional<int64_t> optionalInteger(std::string_view name, int64_t min = INT64_MIN,
                                         int64_t max = INT64_MAX);
  uint64_t unsignedInteger(std::string_view name, uint64_t fallback);
  // A number within [min, max].
  double number(std::string_view name, double fallback, double min = -HUGE_VAL,
                double max = HUGE_VAL);
  bool boolean(std::string_view name, bool fallback);
  // An ISO 8601 time with Z or an offset.
  std::optional<Date> date(std::string_view name);
  std::vector<std::string> strings(std::string_view name);
  std::vector<Date> dates(std::string_view name);  // each an ISO 8601 time

  // A nested object; nothing when it is absent or null.
  std::optional<JsonReader> object(std::string_view name);
  // An array of objects, one reader each.
  std::vector<JsonReader> objects(std::string_view name);
  // Any value, unchecked; nullptr when absent.
  const Json* any(std::string_view name) const;
  // An array whose elements the caller takes as they are; nullptr when absent or null.
  const Json* array(std::string_view name);

 private:
  using Problem = std::shared_ptr<std::optional<std::string>>;
  JsonReader(const Json& value, std::string path, Problem problem);
  std::string pathOf(std::string_view name) const;
  // The member when present and not null; records a problem when it is not of the kind `test`
  // accepts.
  const Json* member(std::string_view name, bool (*test)(const Json&), const char* expected);
  // An array whose every element `test` accepts.
  const Json* arrayOf(std::string_view name, bool (*test)(const Json&), const char* expected);

  const Json& value_;
  std::string path_;
  Problem problem_;
};

}  // namespace foundation
