// `simdevice defaults` end to end: the binary, a temporary device container, its output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/json.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

// The suite every test writes to and exports.
constexpr const char* kSuite = "group.com.calmora.calmorapp.widgets";

class DefaultsCommand : public ::testing::Test {
 protected:
  // Puts the binary and --container in front, so every command in a test works on the same
  // container under the test's temporary directory.
  testsupport::ProcessResult sim(std::vector<std::string> args) {
    args.insert(args.begin(), {SIMDEVICE_PATH, "--container", container()});
    return testsupport::runProcess(args);
  }
  std::string container() const { return dir_ / "device"; }
  // A failing export is reported, but its output is still parsed.
  foundation::Json exported() {
    auto r = sim({"defaults", "export", kSuite});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return foundation::Json::parse(r.out);
  }
  testsupport::TempDir dir_;
};

TEST_F(DefaultsCommand, EveryTypeFlagWritesItsTypeAndExportsTypedJson) {
  // Each case writes key "k" with one type flag, reads back its type name and compares its
  // exported JSON. -data takes hex while -data-string takes text, and both export as base64 with
  // type "data". A date given as 2025-03-05T21:00:00.5+01:00 is exported in UTC as
  // 2025-03-05T20:00:00.5Z, keeping its fraction.
  static const struct {
    std::vector<std::string> value;
    const char* type;
    const char* exportedJson;
  } cases[] = {
      {{"-string", "hola"}, "string", R"({"type":"string","value":"hola"})"},
      {{"-data", "7b7d"}, "data", R"({"base64":"e30=","type":"data"})"},
      {{"-data-string", "{\"count\":7}"}, "data", R"({"base64":"eyJjb3VudCI6N30=","type":"data"})"},
      {{"-date", "2025-03-05T20:00:00Z"},
       "date",
       R"({"type":"date","value":"2025-03-05T20:00:00Z"})"},
      {{"-date", "2025-03-05T21:00:00.5+01:00"},
       "date",
       R"({"type":"date","value":"2025-03-05T20:00:00.5Z"})"},
      {{"-int", "-7"}, "integer", R"({"type":"integer","value":-7})"},
      {{"-float", "2.5"}, "float", R"({"type":"float","value":2.5})"},
      {{"-bool", "true"}, "boolean", R"({"type":"boolean","value":true})"},
      {{"-dict", "2025-03-05", "well"},
       "dictionary",
       R"({"type":"dictionary","value":{"2025-03-05":{"type":"string","value":"well"}}})"},
  };
  // Every case overwrites the same key, so each export shows only the latest write.
  for (const auto& c : cases) {
    std::vector<std::string> write = {"defaults", "write", kSuite, "k"};
    write.insert(write.end(), c.value.begin(), c.value.end());
    auto w = sim(write);
    // The test stops at the first failed write, since the checks after it would otherwise read the
    // previous case's value.
    ASSERT_EQ(w.exitCode, 0) << c.value[0] << ": " << w.err;
    auto t = sim({"defaults", "read-type", kSuite, "k"});
    EXPECT_EQ(t.out, std::string("Type is ") + c.type + "\n");
    EXPECT_EQ(exported()["k"].dump(), c.exportedJson) << c.value[0];
  }
}

// A known value is written first, so the export at the end shows that none of the bad command
// lines changed the suite.
TEST_F(DefaultsCommand, BadCommandLinesExitNonZeroAndChangeNothing) {
  ASSERT_EQ(sim({"defaults", "write", kSuite, "k", "-string", "kept"}).exitCode, 0);
  // The cases are an unknown flag, a fractional integer, an integer too large, nan, a word that is
  // not true or false, a date not in ISO form, hex of odd length, -dict with a key but no value, a
  // missing value, an extra value, a suite name leading out of the container, an empty key, an
  // unknown subcommand and an import file that does not exist.
  static const std::vector<std::string> cases[] = {
      {"defaults", "write", kSuite, "k", "-blob", "1"},
      {"defaults", "write", kSuite, "k", "-int", "7.5"},
      {"defaults", "write", kSuite, "k", "-int", "99999999999999999999"},
      {"defaults", "write", kSuite, "k", "-float", "nan"},
      {"defaults", "write", kSuite, "k", "-bool", "yes"},
      {"defaults", "write", kSuite, "k", "-date", "2025-03-05 20:00"},
      {"defaults", "write", kSuite, "k", "-data", "abc"},
      {"defaults", "write", kSuite, "k", "-dict", "odd"},
      {"defaults", "write", kSuite, "k", "-string"},
      {"defaults", "write", kSuite, "k", "-string", "a", "b"},
      {"defaults", "write", "../x", "k", "-string", "v"},
      {"defaults", "write", kSuite, "", "-string", "v"},
      {"defaults", "frobnicate", kSuite},
      {"defaults", "import", kSuite, "/no/such/file.json"},
  };
  for (const auto& args : cases) {
    auto r = sim(args);
    // The subcommand and the last argument are enough to tell which case failed.
    EXPECT_NE(r.exitCode, 0) << args[1] << " " << args.back();
    EXPECT_FALSE(r.err.empty()) << "no message for " << args.back();
  }
  EXPECT_EQ(exported().dump(), R"({"k":{"type":"string","value":"kept"}})");
  // No x.sqlite appears beside the container or inside it, which are the places a suite named
  // "../x" could reach.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x.sqlite"));
  EXPECT_FALSE(std::filesystem::exists(container() + "/x.sqlite"));
}

TEST_F(DefaultsCommand, MissingKeysAreReportedNotPrintedAsEmpty) {
  auto r = sim({"defaults", "read", kSuite, "nothing"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("does not exist"), std::string::npos);
  EXPECT_NE(sim({"defaults", "delete", kSuite, "nothing"}).exitCode, 0);
}

// As defaults(1): reading what a device does not have is an error naming it, and creates
// nothing.
TEST_F(DefaultsCommand, ReadingAMissingSuiteOrKeyIsAnErrorNamingIt) {
  // A real key in the real suite makes the errors below come from the missing domain or key, not
  // from an empty container.
  ASSERT_EQ(sim({"defaults", "write", kSuite, "kept", "-int", "1"}).exitCode, 0);
  static const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"defaults", "read", "no.such.suite"}, "the domain no.such.suite does not exist"},
      {{"defaults", "read", "no.such.suite", "kept"}, "the domain no.such.suite does not exist"},
      {{"defaults", "read-type", "no.such.suite", "kept"},
       "the domain no.such.suite does not exist"},
      {{"defaults", "read", kSuite, "gone"},
       std::string("the domain/default pair of (") + kSuite + ", gone) does not exist"},
      {{"defaults", "read-type", kSuite, "gone"},
       std::string("the domain/default pair of (") + kSuite + ", gone) does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto r = sim(c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(sim({"defaults", "read", kSuite, "kept"}).out, "1\n");
  // Every file in the container is walked, to show the failed reads created nothing named after
  // the missing suite.
  for (const auto& file : std::filesystem::recursive_directory_iterator(container())) {
    EXPECT_EQ(file.path().filename().string().find("no.such.suite"), std::string::npos)
        << file.path();
  }
}

TEST_F(DefaultsCommand, ImportReplacesTheSuiteOnlyWhenTheWholeFileIsValid) {
  ASSERT_EQ(sim({"defaults", "write", kSuite, "old", "-int", "1"}).exitCode, 0);
  std::string bad = dir_ / "bad.json";
  // "b" is declared an integer but holds the string "7", so the whole import fails even though "a"
  // is valid.
  std::ofstream(bad)
      << R"({"a": {"type": "string", "value": "x"}, "b": {"type": "integer", "value": "7"}})";
  EXPECT_NE(sim({"defaults", "import", kSuite, bad}).exitCode, 0);
  // After the failed import, "old" is still the only key.
  EXPECT_EQ(exported().dump(), R"({"old":{"type":"integer","value":1}})");

  std::string good = dir_ / "good.json";
  std::ofstream(good) << R"({"sharedUid": {"type": "string", "value": "u"},
                             "when": {"type": "date", "value": "2025-03-05T20:00:00Z"}})";
  // The valid import replaces the suite: "old" is gone from the export afterwards.
  ASSERT_EQ(sim({"defaults", "import", kSuite, good}).exitCode, 0);
  EXPECT_EQ(
      exported().dump(),
      R"({"sharedUid":{"type":"string","value":"u"},"when":{"type":"date","value":"2025-03-05T20:00:00Z"}})");
}

TEST_F(DefaultsCommand, DeleteRemovesOneKeyOrTheWholeSuite) {
  // These writes are not checked; the deletes and exports below show their effect.
  sim({"defaults", "write", kSuite, "a", "-int", "1"});
  sim({"defaults", "write", kSuite, "b", "-int", "2"});
  ASSERT_EQ(sim({"defaults", "delete", kSuite, "a"}).exitCode, 0);
  EXPECT_EQ(exported().dump(), R"({"b":{"type":"integer","value":2}})");
  // Without a key, delete empties the whole suite, and export then prints an empty object.
  ASSERT_EQ(sim({"defaults", "delete", kSuite}).exitCode, 0);
  EXPECT_EQ(exported().dump(), "{}");
}

TEST_F(DefaultsCommand, MalformedDeviceOptionsAreRefused) {
  // Each bad device option comes before the subcommand; it must exit with 2 and its message must
  // name the option.
  static const std::vector<std::string> cases[] = {
      {"--now", "yesterday", "defaults", "export", kSuite},
      {"--tz", "Mars/Base", "defaults", "export", kSuite},
      {"--appearance", "blue", "defaults", "export", kSuite},
      {"--os-version", "seventeen", "defaults", "export", kSuite},
  };
  for (const auto& args : cases) {
    auto r = sim(args);
    EXPECT_EQ(r.exitCode, 2) << args[0];
    EXPECT_NE(r.err.find(args[0]), std::string::npos) << r.err;
  }
}

}  // namespace
