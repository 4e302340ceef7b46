// The home screen through simdevice in a temporary container: virtual time commands, the memory
// limit on a test extension made to exceed it, the streak widget following a publish without
// anyone asking, midnight with the affirmation's daily fetch from the development service, the
// refresh budget against the app in the background, taps, and scenarios with their report and
// failing step.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "foundation/json.h"
#include "support/affirmation_service.h"
#include "support/files.h"
#include "support/process.h"
#include "support/sanitizers.h"
#include "support/scoped_env.h"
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
    ::setenv("SIMDEVICE_EXTENSION_DEADLINE_MS",
             std::to_string(3000 * testsupport::kSanitizerSlowdown).c_str(), 1);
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
  {
    // The platform's limit, even where a sanitizer build raised it for its own memory.
    testsupport::ScopedEnv limit("SIMDEVICE_EXTENSION_MEMORY_LIMIT_MB", "30");
    testsupport::ScopedEnv hog("TEST_EXTENSION_HOG_MB", "64");
    auto r = simdevice({"time", "advance", "1h"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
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

// What an extension process keeps in memory lives exactly as long as the device keeps the
// process: "Hourly" counts the timelines its process made. Three hourly refreshes in one jump.
TEST_F(TestExtensionHomeTest, WhatAProcessKeepsLivesAsLongAsTheDeviceKeepsTheProcess) {
  struct Case {
    const char* lifetime;
    int timelinesInLastProcess;
    size_t processesOfTheJump;
  } cases[] = {
      {"keep", 3, 1},      // one process through the jump
      {"idle=2h", 3, 1},   // an hour between requests is not idle enough
      {"idle=30m", 1, 3},  // each refresh finds the last process ended
      {"fresh", 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lifetime);
    container = dir / (std::string("device-") + c.lifetime);
    const std::string nine = "2025-03-05T09:00:00+01:00";
    ASSERT_EQ(simdevice({"--now", nine, "home", "--place", "Hourly"}).exitCode, 0);
    ASSERT_EQ(simdevice({"--now", nine, "time", "set", nine}).exitCode, 0);
    auto jump = simdevice({"--extension-lifetime", c.lifetime, "time", "advance", "3h30m"});
    ASSERT_EQ(jump.exitCode, 0) << jump.err;

    Json shown = home();
    const Json& kept = widget(shown, "Hourly");
    EXPECT_EQ(kept["entry"]["date"], "2025-03-05T11:00:00Z");
    EXPECT_EQ(kept["entry"]["timelinesInProcess"], c.timelinesInLastProcess);
    EXPECT_EQ(kept["lastRun"]["process"], kept["entry"]["process"]);
    size_t ofTheJump = 0;
    for (const Json& p : shown["extensionProcesses"]) {
      if (p["startedAt"].get<std::string>() > "2025-03-05T08:00:00Z") ++ofTheJump;
    }
    EXPECT_EQ(ofTheJump, c.processesOfTheJump) << shown["extensionProcesses"];
    // The command is over: none of its processes runs on.
    for (const Json& p : shown["extensionProcesses"]) {
      EXPECT_TRUE(p["endedBecause"].is_string()) << p;
    }
  }
}

TEST_F(TestExtensionHomeTest, ABadExtensionLifetimeIsRefusedBeforeAnythingRuns) {
  for (const char* bad : {"forever", "idle=", "idle=0s", "idle=1.5h", "idle=soon"}) {
    auto r = simdevice({"--extension-lifetime", bad, "time", "advance", "1h"});
    EXPECT_EQ(r.exitCode, 2) << bad;
    EXPECT_NE(r.err.find("--extension-lifetime: expected keep, fresh or idle=DURATION"),
              std::string::npos)
        << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(container + "/Device/clock.json"));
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

TEST_F(TestExtensionHomeTest, CommentsTitlesAndNotesAreProseAndNotesHeadTheReportsSteps) {
  const std::string scenario = dir / "prose.scenario";
  std::ofstream(scenario) << "title Monday's story\n"
                             "# the widget's first hour: apostrophes are not quotes here\n"
                             "at 2025-03-05T09:00:00+01:00\n"
                             "note Monday's first hour <b>\n"
                             "advance 1h\n"
                             "expect entry Hourly date \"2025-03-05T09:00:00Z\"\n";
  auto r = simdevice({"run", scenario, "--report", dir / "report"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string report = readFile(dir / "report/index.html");
  EXPECT_NE(report.find("<h1>Monday's story</h1>"), std::string::npos);
  // The note heads the step after it, escaped.
  const size_t note = report.find("Monday's first hour &lt;b&gt;");
  ASSERT_NE(note, std::string::npos);
  EXPECT_LT(note, report.find("<code>advance 1h</code>"));
  EXPECT_GT(note, report.find("<code>at 2025-03-05T09:00:00+01:00</code>"));
}

TEST_F(TestExtensionHomeTest, AMalformedScenarioIsRefusedBeforeAnythingRuns) {
  const std::string scenario = dir / "bad.scenario";
  std::ofstream(scenario) << "at 2025-03-05T09:00:00+01:00\nadvance soon\n";
  auto r = simdevice({"run", scenario, "--report", dir / "report"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("line 2: not a duration: soon"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(container + "/Device/clock.json"));
}

TEST_F(SimdeviceHomeTest, ARunWithoutReportWritesOutNameQuietlyAndEndsWithItsSummary) {
  const std::string scenario = dir / "week.scenario";
  std::ofstream(scenario) << "at 2025-03-05T09:00:00+01:00\n"
                             "call saveUid \"'user-1'\"\n"
                             "expect entry Checkin hasUid true\n"
                             "advance 1h\n";
  // From the scenario's folder, as a person runs it.
  auto inDir = [&](std::vector<std::string> args) {
    std::vector<std::string> argv = {"/bin/sh",  "-c",           "cd \"$0\" && exec \"$@\"",
                                     dir.path(), SIMDEVICE_PATH, "--container",
                                     container,  "--tz",         "Europe/Madrid"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::runProcess(argv);
  };
  auto quiet = inDir({"run", "week.scenario"});
  ASSERT_EQ(quiet.exitCode, 0) << quiet.out << quiet.err;
  EXPECT_EQ(quiet.out,
            "report: " + (dir / "out/week/index.html") + "\n3 steps passed, 1 expectation held\n");
  // What the app and the widgets printed is in the report.
  const std::string report = readFile(dir / "out/week/index.html");
  EXPECT_NE(report.find("[WidgetDataManager]"), std::string::npos);

  auto verbose = inDir({"run", "week.scenario", "--verbose", "--report", "loud"});
  ASSERT_EQ(verbose.exitCode, 0) << verbose.err;
  EXPECT_NE(verbose.out.find("[WidgetDataManager]"), std::string::npos);
  EXPECT_TRUE(verbose.out.ends_with("\n3 steps passed, 1 expectation held\n")) << verbose.out;
  EXPECT_TRUE(std::filesystem::exists(dir / "loud/index.html"));
}

TEST_F(SimdeviceHomeTest, APictureIsRecordedThenHoldsThenFailsWithItsThreePicturesInTheReport) {
  // The approved picture lives beside the scenario, whatever the working folder.
  const std::string story = dir / "story";
  std::filesystem::create_directories(story);
  const std::string scenario = story + "/streak.scenario";
  auto write = [&](int count) {
    std::ofstream(scenario) << "at 2025-03-05T09:00:00+01:00\n"
                               "call updateStreakData "
                            << count
                            << " \"Date.parse('2025-03-05T08:00:00+01:00') / 1000\"\n"
                               "expect picture StreakWidget approved/streak.png\n";
  };
  int runs = 0;
  auto run = [&](std::vector<std::string> options) {
    container = dir / ("device" + std::to_string(++runs));
    std::vector<std::string> args = {"run", scenario, "--report", dir / "report"};
    args.insert(args.end(), options.begin(), options.end());
    return simdevice(args);
  };
  const std::string approved = story + "/approved/streak.png";

  write(3);
  auto missing = run({});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("there is no approved picture " + approved +
                             " yet; record it with simdevice run --record"),
            std::string::npos)
      << missing.err;

  auto recorded = run({"--record"});
  ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
  EXPECT_TRUE(recorded.out.ends_with(", 1 picture recorded\n")) << recorded.out;
  ASSERT_TRUE(std::filesystem::is_regular_file(approved));

  auto same = run({});
  EXPECT_EQ(same.exitCode, 0) << same.err;

  write(4);
  auto changed = run({});
  EXPECT_EQ(changed.exitCode, 1);
  EXPECT_NE(changed.err.find("step 2 (line 3, expect picture StreakWidget approved/streak.png) "
                             "failed: StreakWidget does not look like " +
                             approved + ": "),
            std::string::npos)
      << changed.err;
  const std::string report = readFile(dir / "report/index.html");
  for (const char* picture : {"approved", "new", "diff"}) {
    const std::string file = std::string("pictures/line3-StreakWidget.") + picture + ".png";
    SCOPED_TRACE(file);
    EXPECT_NE(report.find("<img src=\"" + file + "\""), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / ("report/" + file)));
  }
}

TEST_F(SimdeviceHomeTest, AHomeScreenThatCannotBeSavedEndsTheCommandAndTheSavedOneStays) {
  ASSERT_EQ(simdevice({"time", "set", "2025-03-05T09:00:00+01:00"}).exitCode, 0);
  EXPECT_EQ(home()["widgets"][0]["budget"]["limit"], 50);
  const std::string file = container + "/WidgetKit/home.json";
  const std::string saved = readFile(file);
  // The home screen is written aside, then renamed: a folder in that place makes the write
  // fail, even for root.
  ASSERT_TRUE(std::filesystem::create_directory(file + ".new"));
  for (std::vector<std::string> args : {std::vector<std::string>{"home", "--budget", "7"},
                                        {"time", "advance", "3h"},
                                        {"tap", "StreakWidget", "--link", "1"}}) {
    SCOPED_TRACE(args[0]);
    auto r = simdevice(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot save the home screen: cannot write " + file + ": Is a directory"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(readFile(file), saved);
  }
  // Once it can be written again, the device goes on from the home screen saved before.
  std::filesystem::remove(file + ".new");
  EXPECT_EQ(home()["widgets"][0]["budget"]["limit"], 50);
}

// Reading is only reading: with a background fetch left pending, the commands that only read
// run no widget and fetch nothing, and the transfer stays pending; a tap on a widget that is
// not placed is refused before anything runs.
TEST_F(SimdeviceHomeTest, CommandsThatOnlyReadRunNoWidgetAndFetchNothing) {
  const std::string now = "2025-03-05T09:00:00+01:00";
  ASSERT_EQ(simdevice({"install", "--setting", "ApiBaseUrl=http://127.0.0.1:9"}).exitCode, 0);
  ASSERT_EQ(simdevice({"time", "set", now}).exitCode, 0);
  ASSERT_EQ(simdevice({"home"}).exitCode, 0);
  // The sign-in reloads every widget; the affirmation's fetch is left pending.
  ASSERT_EQ(simdevice({"--no-settle", "app", "call", "saveUid", "'u-1'"}).exitCode, 0);
  auto pending = [&] {
    EXPECT_EQ(simdevice({"transfers", "--out", out}).exitCode, 0);
    return result()["transfers"].size();
  };
  ASSERT_EQ(pending(), 1u);

  for (std::vector<std::string> reading : {std::vector<std::string>{"time"},
                                           {"home"},
                                           {"syslog"},
                                           {"reloads"},
                                           {"transfers"}}) {
    SCOPED_TRACE(reading[0]);
    auto r = simdevice(reading);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const char* widgetLine : {"[StreakProvider]", "[AffirmationProvider]", "[NetworkManager",
                                   "[BinnacleProvider]", "[CheckinProvider]"}) {
      EXPECT_EQ(r.out.find(widgetLine), std::string::npos) << r.out;
    }
    EXPECT_EQ(pending(), 1u);
  }
  EXPECT_EQ(simdevice({"time"}).out, "2025-03-05T08:00:00Z (frozen)\n");

  auto tap = simdevice({"tap", "NoSuch", "10", "10"});
  EXPECT_EQ(tap.exitCode, 2);
  EXPECT_EQ(tap.out, "");
  EXPECT_NE(tap.err.find("tap: no NoSuch on the home screen"), std::string::npos) << tap.err;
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

TEST_F(SimdeviceHomeTest, MidnightMovesTheDiaryByADayThenFetchesTheDaysAffirmation) {
  testsupport::AffirmationServiceProcess service(AFFIRMATION_SERVICE_PATH);
  ASSERT_GT(service.port(), 0) << service.output();
  ASSERT_EQ(simdevice({"install", "--setting", "ApiBaseUrl=" + service.baseUrl()}).exitCode, 0);
  ASSERT_EQ(simdevice({"time", "set", "2025-03-05T22:00:00+01:00"}).exitCode, 0);
  ASSERT_EQ(simdevice({"app", "call", "saveUid", "'user-1'"}).exitCode, 0);
  ASSERT_EQ(
      simdevice({"app", "call", "updateBinnacleMoodData", "({'2025-03-05': 'well'})"}).exitCode, 0);
  auto requests = [&] {
    return Json::parse(testsupport::httpExchange(service.port(), "GET", "/control/requests").body);
  };
  Json evening = home();
  EXPECT_EQ(widget(evening, "Binnacle")["entry"]["moodDays"].back()["mood"], "well");
  const size_t fetchedBefore = requests().size();
  EXPECT_EQ(fetchedBefore, 1u);  // the first timeline of the day fetched

  auto jump = simdevice({"time", "advance", "3h"});
  ASSERT_EQ(jump.exitCode, 0) << jump.err;
  // In the order of the night: the diary's new day, then the day's fetch and its events.
  const size_t newDay = jump.out.find("Processed day - Date: 2025-03-06, Label: Today");
  const size_t fetched = jump.out.find("[NetworkManager BG] HTTP Status Code: 200");
  ASSERT_NE(newDay, std::string::npos) << jump.out;
  ASSERT_NE(fetched, std::string::npos) << jump.out;
  EXPECT_LT(newDay, fetched);
  EXPECT_EQ(requests().size(), fetchedBefore + 1);  // one fetch for the new day, not one per run

  Json night = home();
  const Json& days = widget(night, "Binnacle")["entry"]["moodDays"];
  EXPECT_EQ(days.back()["mood"], "emptyDay");  // today has no mood yet
  EXPECT_EQ(days[days.size() - 2]["mood"], "well");
  const Json& affirmation = widget(night, "AffirmationWidget");
  EXPECT_EQ(affirmation["entry"]["date"], "2025-03-05T23:00:00Z");
  // The events came back and the widget shows what the service answered.
  EXPECT_NE(night["lastDelivery"]["log"].dump().find("Received background session event"),
            std::string::npos)
      << night["lastDelivery"];
  EXPECT_EQ(affirmation["lastRun"]["reason"], "1 reload request");
}

TEST_F(SimdeviceHomeTest, ALocaleChangeTellsTheExtensionWhichFetchesInTheNewLanguage) {
  testsupport::AffirmationServiceProcess service(AFFIRMATION_SERVICE_PATH);
  ASSERT_GT(service.port(), 0) << service.output();
  ASSERT_EQ(simdevice({"install", "--setting", "ApiBaseUrl=" + service.baseUrl()}).exitCode, 0);
  ASSERT_EQ(simdevice({"time", "set", "2025-03-05T09:00:00+01:00"}).exitCode, 0);
  ASSERT_EQ(simdevice({"app", "call", "saveUid", "'user-1'"}).exitCode, 0);
  home();
  // Another language: the notification reaches the affirmation widget, whose fetch asks in it.
  auto r = testsupport::runProcess({SIMDEVICE_PATH, "--container", container, "--tz",
                                    "Europe/Madrid", "--locale", "fr_FR", "home"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("NSLocale.currentLocaleDidChangeNotification received"), std::string::npos)
      << r.out;
  Json asked =
      Json::parse(testsupport::httpExchange(service.port(), "GET", "/control/requests").body);
  ASSERT_EQ(asked.size(), 2u);  // the morning's fetch, then one for the new language
  EXPECT_EQ(Json::parse(asked.back()["body"].get<std::string>())["locale"], "fr") << asked.back();
}

TEST_F(SimdeviceHomeTest, BackgroundReloadsBeyondTheBudgetWaitForegroundOnesAreAllHonoured) {
  // The budget made small so that a day of requests through the real app stays quick; the
  // platform's figure is covered by the service's own tests. The diary asks for one timeline a
  // day of its own (at midnight), from the same budget.
  struct Case {
    const char* name;
    std::vector<std::string> call;
    bool deferred;
    std::string reason;
  } cases[] = {
      {"background", {"call", "--background"}, true, "waited for the budget"},
      {"foreground", {"call"}, false, "(the app in the foreground)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir caseDir;
    container = caseDir / "device";
    const std::string scenario = caseDir / "day.scenario";
    std::string call;
    for (const auto& word : c.call) call += word + " ";
    std::ofstream(scenario) << "at 2025-03-05T08:00:00+01:00\n"
                               "budget 4\n"
                               "repeat 10 every 2h: "
                            << call << "updateBinnacleMoodData \"({'2025-03-05': 'well'})\"\n";
    auto r = simdevice({"run", scenario, "--report", caseDir / "report"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    Json diary = widget(home(), "Binnacle");
    EXPECT_EQ(diary["budget"]["limit"], 4);
    // Ten requests from 10:00 to 04:00: four honoured, six wait (midnight waits with them).
    EXPECT_EQ(diary["budget"]["deferred"], c.deferred ? 6 : 0) << diary["budget"];
    if (c.deferred) {
      // Deferred, never dropped: room comes back a day after the first reload (10:00).
      ASSERT_EQ(simdevice({"time", "advance", "8h"}).exitCode, 0);
      Json later = widget(home(), "Binnacle");
      EXPECT_EQ(later["budget"]["deferred"], 0);
      EXPECT_NE(later["lastRun"]["reason"].get<std::string>().find(c.reason), std::string::npos)
          << later["lastRun"];
    } else {
      EXPECT_NE(diary["lastRun"]["reason"].get<std::string>().find(c.reason), std::string::npos)
          << diary["lastRun"];
    }
  }
}

TEST_F(SimdeviceHomeTest, TheThirdCheckinIconOpensItsEmotionOnlyWithAUserId) {
  struct Case {
    const char* name;
    bool signedIn;
    std::optional<std::string> link;
  } cases[] = {{"with a user id", true, "calmoraapp://emotion/neutral"},
               {"without one", false, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir caseDir;
    container = caseDir / "device";
    ASSERT_EQ(simdevice({"time", "set", "2025-03-05T09:00:00+01:00"}).exitCode, 0);
    if (c.signedIn) {
      ASSERT_EQ(simdevice({"app", "call", "saveUid", "'user-1'"}).exitCode, 0);
    }
    home();
    // The middle of the third of five icons on the medium widget (364 x 170 points).
    for (const std::vector<std::string>& where :
         {std::vector<std::string>{"182", "86"}, std::vector<std::string>{"--link", "3"}}) {
      std::vector<std::string> args = {"tap", "Checkin"};
      args.insert(args.end(), where.begin(), where.end());
      args.insert(args.end(), {"--out", out});
      auto tap = simdevice(args);
      ASSERT_EQ(tap.exitCode, 0) << tap.err;
      if (c.link) {
        EXPECT_EQ(result()["link"], *c.link);
        EXPECT_NE(tap.out.find("[calmoraappv2] link received (launch): " + *c.link),
                  std::string::npos)
            << tap.out;
      } else {
        EXPECT_EQ(result()["link"], nullptr);
        EXPECT_EQ(tap.out.find("[calmoraappv2]"), std::string::npos) << tap.out;  // not launched
      }
    }
  }
}

}  // namespace
