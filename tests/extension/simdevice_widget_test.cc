// The widget extension as a process, driven through simdevice in a temporary container: the
// widget list, entry results, device settings reaching the extension, bad input, an extension
// that crashes, hangs or breaks its contract, the reload journal and the install of the
// extension's bundle with deployment settings.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bundle/bundle.h"
#include "foundation/json.h"
#include "support/files.h"
#include "support/process.h"
#include "support/sanitizers.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "widgetkit/widget_center.h"

namespace {

using foundation::Json;
namespace fs = std::filesystem;

using testsupport::readFile;

using testsupport::ScopedEnv;

class SimdeviceWidgetTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  // Members are initialized in declaration order, so `container` and `out` rely on `dir` being
  // declared above them. Each test gets its own temporary folder, and every command a test runs
  // sees the same device.
  std::string container = dir / "device";
  std::string out = dir / "result.json";

  // Puts the simulator binary and `--container` ahead of the test's arguments, so every call in
  // one test acts on the same device folder. The folder is kept between calls, which lets later
  // commands see what earlier ones installed or wrote.
  testsupport::ProcessResult simdevice(std::vector<std::string> args) {
    std::vector<std::string> argv = {SIMDEVICE_PATH, "--container", container};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::runProcess(argv);
  }

  // Parses whatever the most recent command wrote to `out`. Tests that reuse `out` across commands
  // always read the newest write.
  Json result() { return Json::parse(readFile(out)); }
};

// Each printed line has five tab-separated fields: kind, configuration type, family, localized
// title and description. The lines follow the bundle's order, which is why index 1 below is
// StreakWidget.
TEST_F(SimdeviceWidgetTest, ListShowsTheFourKindsInBundleOrderInTheDevicesLanguage) {
  static const struct {
    const char* locale;
    const char* lines;
  } cases[] = {
      {"es_ES",
       "Checkin\tintent\tsystemMedium\tCheck-in\tRegistra cómo te sientes con un toque.\n"
       "StreakWidget\tstatic\tsystemSmall\tRacha\t"
       "Mira cuántos días seguidos llevas cuidándote.\n"
       "AffirmationWidget\tstatic\tsystemMedium\tAfirmación del día\t"
       "Una frase amable para ti, cada día.\n"
       "Binnacle\tintent\tsystemMedium\tBitácora\tTu ánimo de los últimos siete días.\n"},
      {"en_US",
       "Checkin\tintent\tsystemMedium\tCheck-in\tLog how you feel with one tap.\n"
       "StreakWidget\tstatic\tsystemSmall\tStreak\t"
       "See how many days in a row you've taken care of yourself.\n"
       "AffirmationWidget\tstatic\tsystemMedium\tDaily affirmation\t"
       "A kind phrase for you, every day.\n"
       "Binnacle\tintent\tsystemMedium\tMood diary\tYour mood over the last seven days.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    auto r = simdevice({"--locale", c.locale, "widget", "list", "--out", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.lines);
    // The keys stay in the result, beside the texts.
    const Json streak = result()["widgets"][1];
    EXPECT_EQ(streak["configurationDisplayName"], "STREAK_WIDGET_TITLE");
    EXPECT_EQ(streak["description"], "STREAK_WIDGET_DESC");
  }
}

TEST_F(SimdeviceWidgetTest, CheckinTimelineIsWrittenAsTheDeviceJson) {
  auto r =
      simdevice({"--now", "2025-03-05T20:00:00Z", "widget", "timeline", "Checkin", "--out", out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(result(), (Json{{"kind", "Checkin"},
                            {"entries", {{{"date", "2025-03-05T20:00:00Z"}, {"hasUid", false}}}},
                            {"policy", {{"type", "never"}}}}));
}

TEST_F(SimdeviceWidgetTest, LogLinesPassThroughAndTheResultFollowsWithoutOut) {
  // Without `--out`, the result JSON is printed on stdout after whatever the provider logged.
  auto r = simdevice({"--now", "2025-03-05T20:00:00Z", "widget", "timeline", "StreakWidget"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(r.out.rfind("[StreakProvider] ", 0), 0u) << r.out;
  // The JSON is taken from the first line that starts with `{`, so the log lines above it must not
  // begin with one.
  size_t json = r.out.find("\n{");
  ASSERT_NE(json, std::string::npos);
  Json printed = Json::parse(r.out.substr(json + 1));
  EXPECT_EQ(printed["kind"], "StreakWidget");
  EXPECT_EQ(printed["policy"]["type"], "after");
}

TEST_F(SimdeviceWidgetTest, PlaceholderAndSnapshotCarryOneEntry) {
  // Both operations write to the same `out`, so each iteration reads only its own result. They
  // produce a single `entry`, unlike a timeline's `entries`.
  for (const char* op : {"placeholder", "snapshot"}) {
    auto r = simdevice({"--now", "2025-03-05T20:00:00Z", "widget", op, "AffirmationWidget",
                        "--family", "medium", "--out", out});
    ASSERT_EQ(r.exitCode, 0) << op << r.err;
    Json j = result();
    EXPECT_EQ(j["kind"], "AffirmationWidget");
    EXPECT_EQ(j["entry"]["colorName"], "blush") << op;
    EXPECT_FALSE(j.contains("entries"));
  }
}

TEST_F(SimdeviceWidgetTest, DeviceSettingsReachTheExtensionProcess) {
  // For this test only, the device launches the test extension, whose Echo kind reports the
  // settings it was started with.
  ScopedEnv extension("SIMDEVICE_EXTENSION_EXECUTABLE", TEST_EXTENSION_PATH);
  struct {
    std::vector<std::string> options;
    Json expected;
  } cases[] = {
      {{"--now", "2025-03-05T21:30:00+01:00", "--tz", "Europe/Madrid", "--locale", "fr_FR",
        "--appearance", "dark", "--os-version", "16.4"},
       {{"date", "2025-03-05T20:30:00Z"},
        {"timeZone", "Europe/Madrid"},
        {"locale", "fr_FR"},
        {"appearance", "dark"},
        {"osVersion", "16.4"},
        {"background", "plain"}}},
      {{"--now", "2025-01-01T00:00:00.25Z", "--tz", "America/Sao_Paulo", "--locale", "pt_BR"},
       {{"date", "2025-01-01T00:00:00.25Z"},
        {"timeZone", "America/Sao_Paulo"},
        {"locale", "pt_BR"},
        {"appearance", "light"},
        {"osVersion", "17.0"},
        {"background", "container"}}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    // The device options go before the `widget` subcommand, as with `--locale` and `--now`
    // elsewhere.
    for (const char* a : {"widget", "timeline", "Echo", "--family", "small", "--out"}) {
      args.push_back(a);
    }
    args.push_back(out);
    auto r = simdevice(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "[TestProvider] timeline for systemSmall\n");
    Json entry = result()["entries"][0];
    // Only the keys listed in `expected` are compared. The entry's other fields, such as `family`
    // or the Info.plist settings, may take any value.
    for (auto it = c.expected.begin(); it != c.expected.end(); ++it) {
      EXPECT_EQ(entry[it.key()], it.value()) << it.key();
    }
  }
}

// Each case must exit nonzero and name the offending input on stderr. It must also leave `out`
// uncreated, so a failed run never leaves a result behind.
TEST_F(SimdeviceWidgetTest, BadInputChangesNothingAndSaysWhy) {
  struct {
    std::vector<std::string> args;
    std::string mentions;
  } cases[] = {
      {{"widget", "timeline", "Nope"}, "unknown widget kind \"Nope\""},
      {{"widget", "timeline", "StreakWidget", "--family", "medium"}, "does not support"},
      {{"widget", "snapshot", "Checkin", "--family", "large"}, "--family"},
      {{"--now", "yesterday", "widget", "timeline", "Checkin"}, "--now"},
      {{"--tz", "Mars/Olympus", "widget", "timeline", "Checkin"}, "--tz"},
      {{"--locale", "@@", "widget", "placeholder", "Checkin"}, "--locale"},
  };
  // Iterates by reference because `--out` is appended to each case's own arguments.
  for (auto& c : cases) {
    c.args.push_back("--out");
    c.args.push_back(out);
    auto r = simdevice(c.args);
    EXPECT_NE(r.exitCode, 0) << c.args[0];
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out)) << r.err;
  }
}

TEST_F(SimdeviceWidgetTest, FailingExtensionLeavesThePlaceholder) {
  ScopedEnv extension("SIMDEVICE_EXTENSION_EXECUTABLE", TEST_EXTENSION_PATH);
  // The Hang case needs a deadline to end. The base 700 ms is multiplied by the sanitizer
  // slowdown, so slow builds do not hit it before Crash or Twice have answered.
  ScopedEnv deadline("SIMDEVICE_EXTENSION_DEADLINE_MS",
                     std::to_string(700 * testsupport::kSanitizerSlowdown));
  struct {
    const char* kind;
    std::string mentions;
  } cases[] = {
      {"Crash", "killed by signal 11"},
      {"Hang", "did not answer before its deadline"},
      {"Twice", "called 2 times"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Removing `out` first proves that this case itself wrote the result read below.
    fs::remove(out);
    auto r = simdevice({"widget", "timeline", c.kind, "--out", out});
    // A failing extension gives exit code 1, whereas a malformed install setting below gives 2.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("keeps its placeholder"), std::string::npos) << r.err;
    // Even when the extension fails, a result is written: one placeholder entry, a "never" policy
    // and the error text.
    Json j = result();
    EXPECT_EQ(j["kind"], c.kind);
    ASSERT_EQ(j["entries"].size(), 1u);
    EXPECT_EQ(j["entries"][0]["placeholder"], true);
    EXPECT_EQ(j["policy"], (Json{{"type", "never"}}));
    EXPECT_NE(j["error"].get<std::string>().find(c.mentions), std::string::npos);
  }
}

TEST_F(SimdeviceWidgetTest, ReloadsListsTheJournalAndDrainEmptiesIt) {
  ASSERT_EQ(simdevice({"reloads"}).exitCode, 0);  // boots the device: creates its folders
  // Writes the journal directly, as the app would. The lines keep call order, and
  // `reloadAllTimelines` appears as "all".
  widgetkit::JournalWidgetCenter center(container + "/WidgetKit/reloads.journal");
  center.reloadTimelines("StreakWidget");
  center.reloadAllTimelines();
  center.reloadTimelines("Binnacle");
  const std::string lines = "kind StreakWidget\nall\nkind Binnacle\n";

  // Reading without `--drain` leaves the journal intact, so the drain below returns the same three
  // lines and only then empties it.
  auto read = simdevice({"reloads", "--out", out});
  EXPECT_EQ(read.out, lines);
  EXPECT_EQ(result(), (Json{{"reloads", {"kind StreakWidget", "all", "kind Binnacle"}}}));
  EXPECT_EQ(simdevice({"reloads", "--drain"}).out, lines);
  EXPECT_EQ(simdevice({"reloads"}).out, "");
}

TEST_F(SimdeviceWidgetTest, InstallChangesOnlyTheGivenSettings) {
  auto r = simdevice(
      {"install", "--setting", "ApiBaseUrl=http://127.0.0.1:9/x", "--setting", "ApiKey=k"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Setting values must never be echoed; `=k` would appear if the key=value pair were printed.
  EXPECT_EQ(r.out.find("=k"), std::string::npos) << "setting values stay unprinted";
  const std::string installed = container + "/Bundles/PebblenookExtension.appex";

  auto built = bundle::readPropertyList(std::string(BUILD_APPEX_PATH) + "/Info.plist");
  auto now = bundle::readPropertyList(installed + "/Info.plist");
  ASSERT_TRUE(built.ok() && now.ok());
  // The whole property list is compared: the built one plus the two overrides, so no other key may
  // change.
  auto expected = built.value();
  expected["ApiBaseUrl"] = foundation::PropertyListValue::string("http://127.0.0.1:9/x");
  expected["ApiKey"] = foundation::PropertyListValue::string("k");
  EXPECT_EQ(now.value(), expected);

  // Every other file of the bundle is copied as it is.
  for (const auto& f : fs::recursive_directory_iterator(BUILD_APPEX_PATH)) {
    // Info.plist is skipped here because it was checked above against the merged settings.
    if (!f.is_regular_file() || f.path().filename() == "Info.plist") continue;
    auto rel = fs::relative(f.path(), BUILD_APPEX_PATH).string();
    EXPECT_EQ(readFile(installed + "/" + rel), readFile(f.path())) << rel;
  }

  // The extension reads its settings from the installed copy.
  ScopedEnv extension("SIMDEVICE_EXTENSION_EXECUTABLE", TEST_EXTENSION_PATH);
  // Echo's snapshot reports the installed Info.plist values, showing that the extension reads the
  // copy in the container.
  ASSERT_EQ(simdevice({"widget", "snapshot", "Echo", "--out", out}).exitCode, 0);
  EXPECT_EQ(result()["entry"]["ApiBaseUrl"], "http://127.0.0.1:9/x");
  EXPECT_EQ(result()["entry"]["ApiKey"], "k");

  // Installing again starts from the build's settings.
  ASSERT_EQ(simdevice({"install", "--setting", "ApiKey=other"}).exitCode, 0);
  auto again = bundle::readPropertyList(installed + "/Info.plist");
  EXPECT_EQ(again.value().at("ApiBaseUrl"), built.value().at("ApiBaseUrl"));
  EXPECT_EQ(again.value().at("ApiKey"), foundation::PropertyListValue::string("other"));
}

TEST_F(SimdeviceWidgetTest, InstallRefusesAMalformedSettingAndKeepsTheInstalledCopy) {
  // Establishes an installed copy with ApiKey "first" that the malformed installs must leave
  // untouched.
  ASSERT_EQ(simdevice({"install", "--setting", "ApiKey=first"}).exitCode, 0);
  // One setting lacks `=` and the other has an empty key; both are usage errors with exit code 2.
  for (const char* bad : {"ApiKey", "=value"}) {
    auto r = simdevice({"install", "--setting", bad});
    EXPECT_EQ(r.exitCode, 2) << bad;
    EXPECT_NE(r.err.find("KEY=VALUE"), std::string::npos) << r.err;
  }
  auto info = bundle::readPropertyList(container + "/Bundles/PebblenookExtension.appex/Info.plist");
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info.value().at("ApiKey"), foundation::PropertyListValue::string("first"));
}

}  // namespace
