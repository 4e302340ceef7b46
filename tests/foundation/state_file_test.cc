// Reading back a state file: what a missing, unreadable, cut, binary or foreign file gives, and
// the reader that names the first member of the wrong type by its path.
#include "foundation/state_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/json.h"
#include "support/temp_dir.h"

namespace foundation {
namespace {

// readStateFile gives three outcomes: success with no value for a missing file, an error for a
// path that cannot be read, and success with the text for an existing empty file.
TEST(StateFileTest, AMissingFileIsNeverSetAndAnUnreadableOneIsAnErrorNamingIt) {
  testsupport::TempDir dir;
  auto missing = readStateFile(dir / "absent.json");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());

  // A directory with the file's name exists but cannot be read as a file, so the error names the
  // path and carries the system's message.
  std::filesystem::create_directory(dir / "folder.json");
  auto folder = readStateFile(dir / "folder.json");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().localizedDescription,
            "cannot read " + std::string(dir / "folder.json") + ": Is a directory");

  std::ofstream(dir / "empty.json");
  auto empty = readStateFile(dir / "empty.json");
  ASSERT_TRUE(empty.ok());
  // value_or("absent") tells an empty present text apart from an absent one.
  EXPECT_EQ(empty->value_or("absent"), "");
}

// parseStateObject gives each kind of unusable text its own message; the NUL case is otherwise a
// valid object, so binary content is reported even when the JSON around it would parse.
TEST(StateFileTest, TextThatHoldsNoObjectSaysWhatItHolds) {
  static const struct {
    const char* name;
    std::string text;
    // An empty problem marks the one case that must parse.
    const char* problem;  // empty: an object
  } cases[] = {
      {"empty", "", "empty, not JSON text"},
      {"white space", " \n\t", "empty, not JSON text"},
      {"a NUL", std::string("{\"a\": 1}\0", 9), "binary data, not JSON text"},
      {"not UTF-8", "{\"a\": \"\xff\xfe\"}", "binary data, not JSON text"},
      {"a UTF-8 sequence cut short", "{\"a\": \"\xc3\"}", "binary data, not JSON text"},
      {"cut short", "{\"a\": [1, 2",
       "not JSON (parse error at line 1, column 12: syntax error while parsing array - "
       "unexpected end of input; expected ']')"},
      {"an array", "[1, 2]", "JSON text that is an array, not an object"},
      {"a number", "5", "JSON text that is an integer (5), not an object"},
      {"an object", "{\"a\": \"caf\xc3\xa9\"}", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parseStateObject(c.text);
    if (*c.problem == '\0') {
      EXPECT_TRUE(parsed.ok());
    } else {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error().localizedDescription, c.problem);
    }
  }
}

// The first value that is not what it should be is the problem, by its path; absent and null
// members are no problem.
TEST(JsonReaderTest, TheFirstMemberOfTheWrongTypeIsTheProblemByItsPath) {
  static const struct {
    const char* text;
    const char* problem;  // empty: none
  } cases[] = {
      {R"({"name": "x", "count": 3, "items": [{"at": "2025-03-05T20:00:00Z"}]})", ""},
      {R"({})", ""},  // absent members give their defaults
      {R"({"name": null, "count": null, "items": null})", ""},
      {R"({"name": 5})", "name: expected a string, found an integer (5)"},
      {R"({"count": "3"})", "count: expected an integer, found a string"},
      {R"({"count": 3.5})", "count: expected an integer, found a number (3.5)"},
      {R"({"count": -1})", "count: expected an integer from 0 to 10, found -1"},
      {R"({"items": {}})", "items: expected an array, found an object"},
      {R"({"items": [{}, 7]})", "items[1]: expected an object, found an integer (7)"},
      {R"({"items": [{"at": "noon"}]})", "items[0].at: expected an ISO 8601 time, found \"noon\""},
      {R"({"name": true, "count": "3"})", "name: expected a string, found true"},
      {R"({"tags": ["a", 2]})", "tags[1]: expected a string, found an integer (2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Dereferenced without a check because every case text is valid JSON.
    const Json json = *parseJson(c.text);
    // The reader keeps reading after a problem but keeps only the first, so when both name and
    // count are wrong only name, which is read first, is reported.
    JsonReader reader(json);
    reader.string("name");
    // The last two arguments bound the value, as the message for -1 shows with its range 0 to 10.
    reader.integer("count", 1, 0, 10);
    // objects yields a reader for each array element, and a problem found by that reader is
    // reported with the parent's path, such as items[0].at.
    for (JsonReader& item : reader.objects("items")) item.date("at");
    reader.strings("tags");
    if (*c.problem == '\0') {
      EXPECT_FALSE(reader.problem().has_value()) << *reader.problem();
    } else {
      EXPECT_EQ(reader.problem().value_or("none"), c.problem);
    }
  }
}

}  // namespace
}  // namespace foundation
