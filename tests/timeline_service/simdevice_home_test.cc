// The home screen through simdevice in a temporary container: virtual time commands, the memory
// limit on a test extension made to exceed it, the streak widget following a publish without
// anyone asking, taps, and scenarios with their report and failing step.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "foundation/json.h"
#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using foundation::Json;
using testsupport::readFile;

class SimdeviceHomeTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  std::string container = dir / "device";
  std::string out = dir / "result.json";

  testsupport::ProcessResult simdevice(std::vector<std::string> args) {
    std::vector<std::string> argv = {SIMDEVICE_PATH,  "--container", container, "--tz",
                                     "Europe/Madrid", "--locale",    "en_US"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::runProcess(argv);
  }
  Json result() { return Json::parse(readFile(out)); }
  Json home() {
    auto r = simdevice({"home", "--out", out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return result();
  }
  static const Json& widget(const Json& home, const std::string& kind) {
    for (const Json& w : home["widgets"]) {
      if (w["kind"] == kind) return w;
    }
    static const Json none;
    ADD_FAILURE() << "no " << kind;
    return none;
  }
};

// Uses the test extension for the duration of a test.
class TestExtensionHomeTest : public SimdeviceHomeTest {
 protected:
  // The first look at the device places every test widget, "Hang" too: a short deadline.
  TestExtensionHomeTest() {
    ::setenv("SIMDEVICE_EXTENSION_EXECUTABLE", TEST_EXTENSION_PATH, 1);
    ::setenv("SIMDEVICE_EXTENSION_DEADLINE_MS", "3000", 1);
  }
  ~TestExtensionHomeTest() override {
    ::unsetenv("SIMDEVICE_EXTENSION_EXECUTABLE");
    ::unsetenv("SIMDEVICE_EXTENSION_DEADLINE_MS");
    ::unsetenv("TEST_EXTENSION_HOG_MB");
  }
};

TEST_F(TestExtensionHomeTest, TheClockIsKeptSetAdvancedFrozenAndRunAndPolicyDatesFollowIt) {
  auto set = simdevice({"time", "set", "2025-03-05T09:00:00+01:00"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  EXPECT_EQ(set.out.substr(set.out.rfind('\n', set.out.size() - 2) + 1),
            "2025-03-05T08:00:00Z (frozen)\n");
  Json placed = home();
  EXPECT_EQ(placed["widgets"].size(), 6u);  // every widget of the extension
  EXPECT_EQ(widget(placed, "Hourly")["nextRefresh"], "2025-03-05T09:00:00Z");
  EXPECT_NE(widget(placed, "Hang")["failure"].get<std::string>().find("keeps its placeholder"),
            std::string::npos);

  auto advanced = simdevice({"time", "advance", "2h30m", "--out", out});
  ASSERT_EQ(advanced.exitCode, 0) << advanced.err;
  EXPECT_EQ(result()["now"], "2025-03-05T10:30:00Z");
  Json after = home();
  EXPECT_EQ(widget(after, "Hourly")["entry"]["date"], "2025-03-05T10:00:00Z");
  EXPECT_EQ(widget(after, "Hourly")["budget"]["spent"], 2);

  ASSERT_EQ(simdevice({"time", "run", "--speed", "60", "--out", out}).exitCode, 0);
  EXPECT_EQ(result()["mode"], "running");
  EXPECT_EQ(result()["speed"], 60);
  // --now looks at another moment for one command and leaves the stored clock alone.
  ASSERT_EQ(simdevice({"--now", "2030-01-01T00:00:00Z", "time", "--out", out}).exitCode, 0);
  EXPECT_EQ(result()["now"], "2030-01-01T00:00:00Z");
  ASSERT_EQ(simdevice({"time", "freeze", "--out", out}).exitCode, 0);
  EXPECT_EQ(result()["mode"], "frozen");
  EXPECT_LT(result()["now"].get<std::string>(), "2025-03-06");
}

TEST_F(TestExtensionHomeTest, BadTimeCommandsChangeNothing) {
  for (std::vector<std::string> args : {std::vector<std::string>{"time", "advance", "soon"},
                                        {"time", "advance", "-1h"},
                                        {"time", "set", "tomorrow"},
                                        {"time", "run", "--speed", "0"}}) {
    auto r = simdevice(args);
    EXPECT_EQ(r.exitCode, 2) << args[1] << " " << args.back();
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_FALSE(std::filesystem::exists(container + "/Device/clock.json"));
}

TEST_F(TestExtensionHomeTest, AnExtensionOverTheMemoryLimitIsEndedAndTheWidgetKeepsItsLastEntry) {
  ASSERT_EQ(simdevice({"time", "set", "2025-03-05T09:00:00+01:00"}).exitCode, 0);
  ::setenv("TEST_EXTENSION_HOG_MB", "64", 1);
  auto r = simdevice({"time", "advance", "1h"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ::unsetenv("TEST_EXTENSION_HOG_MB");
  Json hog = widget(home(), "Hog");
  EXPECT_EQ(hog["entry"]["date"], "2025-03-05T08:00:00Z");
  ASSERT_TRUE(hog["failure"].is_string());
  const std::string failure = hog["failure"];
  EXPECT_NE(failure.find("was ended for using"), std::string::npos) << failure;
  EXPECT_NE(failure.find("over its limit of 30 MB; the widget keeps its last entry"),
            std::string::npos)
      << failure;
  EXPECT_GT(hog["lastRun"]["peakDirtyMemoryKiB"].get<long>(), 30 * 1024);
  EXPECT_GT(hog["lastRun"]["peakResidentMemoryKiB"].get<long>(), 0);
}

TEST_F(TestExtensionHomeTest, AScenarioThatFailsNamesItsStepAndStillWritesTheReport) {
  const std::string scenario = dir / "story.scenario";
  std::ofstream(scenario) << "title Failing\n"
                             "at 2025-03-05T09:00:00+01:00\n"
                             "advance 1h\n"
                             "expect entry Hourly date \"2025-03-05T09:00:00Z\"\n"
                             "expect entry Hourly family \"systemLarge\"\n"
                             "advance 1h\n";
  auto r = simdevice({"run", scenario, "--report", dir / "report"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("step 2 (line 5, expect entry Hourly family \"systemLarge\") failed: "
                       "Hourly.family is \"systemSmall\", expected \"systemLarge\""),
            std::string::npos)
      << r.err;
  const std::string report = readFile(dir / "report/index.html");
  EXPECT_NE(report.find("Failed at step 2"), std::string::npos);
  // The step after the failure did not run.
  EXPECT_EQ(report.find("<code>advance 1h</code>"), report.rfind("<code>advance 1h</code>"));
}

TEST_F(TestExtensionHomeTest, AMalformedScenarioIsRefusedBeforeAnythingRuns) {
  const std::string scenario = dir / "bad.scenario";
  std::ofstream(scenario) << "at 2025-03-05T09:00:00+01:00\nadvance soon\n";
  auto r = simdevice({"run", scenario, "--report", dir / "report"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("line 2: not a duration: soon"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(container + "/Device/clock.json"));
}

TEST_F(SimdeviceHomeTest, APublishedStreakReachesTheWidgetWithoutAnyoneAskingAndATapOpensIt) {
  ASSERT_EQ(simdevice({"time", "set", "2025-03-05T09:00:00+01:00"}).exitCode, 0);
  Json before = widget(home(), "StreakWidget");
  EXPECT_EQ(before["entry"]["displayStreakCount"], 0);
  auto call = simdevice({"app", "call", "updateStreakData", "7", "1741161600"});
  ASSERT_EQ(call.exitCode, 0) << call.err;
  Json after = widget(home(), "StreakWidget");
  EXPECT_EQ(after["entry"]["displayStreakCount"], 7);
  EXPECT_EQ(after["lastRun"]["reason"], "1 reload request (the app in the foreground)");
  EXPECT_EQ(after["links"], Json::array({"calmoraapp://streak"}));

  auto tap = simdevice({"tap", "StreakWidget", "10", "10", "--out", out});
  ASSERT_EQ(tap.exitCode, 0) << tap.err;
  EXPECT_EQ(result()["link"], "calmoraapp://streak");
  EXPECT_NE(tap.out.find("[calmoraappv2] link received (launch): calmoraapp://streak"),
            std::string::npos)
      << tap.out;
}

}  // namespace
