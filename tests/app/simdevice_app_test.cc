// `simdevice app ...` and `simdevice syslog` end to end: the real host app as a child of the
// real simdevice, with the real SQLite store and reload journal in a temporary container.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "device/device_environment.h"
#include "foundation/json.h"
#include "foundation/sqlite_user_defaults.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "widgetkit/widget_center.h"

namespace {

using foundation::Json;
using foundation::PropertyListValue;
using widgetkit::ReloadRequest;

// The app-group suite that the host app writes into. The tests read it straight from the SQLite
// file in the container.
constexpr const char* kSuite = "group.com.calmora.calmorapp.widgets";

class SimdeviceAppTest : public ::testing::Test {
 protected:
  // Prepends the binary and --container, so every child run uses this test's own container with
  // its store, journal and socket.
  testsupport::ProcessResult simdevice(std::vector<std::string> args) {
    args.insert(args.begin(), {SIMDEVICE_PATH, "--container", container.path()});
    return testsupport::runProcess(args);
  }

  // Runs `app call` and returns its --out result.
  Json appCall(std::vector<std::string> methodAndArgs, std::string* out = nullptr) {
    // One result file is reused for every call and removed after reading. A later call that writes
    // nothing then cannot pick up an earlier result.
    std::string resultFile = scratch / "result.json";
    std::vector<std::string> args = {"--out", resultFile, "app", "call"};
    args.insert(args.end(), methodAndArgs.begin(), methodAndArgs.end());
    auto run = simdevice(args);
    // A failed run is recorded but still parsed, so the comparisons that follow also report what
    // came back.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    if (out) *out = run.out;
    std::ifstream file(resultFile);
    std::stringstream text;
    text << file.rdbuf();
    std::remove(resultFile.c_str());
    // Parsed with exceptions off. Missing or malformed output gives a value that fails the
    // caller's comparisons instead of throwing.
    return Json::parse(text.str(), nullptr, false);
  }

  // Each call opens the suite again, so a read made after an app call goes back to the store.
  std::unique_ptr<foundation::UserDefaults> store() { return opener.open(kSuite); }
  std::vector<ReloadRequest> reloads() {
    return widgetkit::readReloadJournal(layout.reloadJournal());
  }

  // getline drops the newlines, and a trailing newline adds no empty last line.
  static std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static std::vector<std::string> withPrefix(const std::vector<std::string>& lines,
                                             const std::string& prefix) {
    std::vector<std::string> kept;
    for (const auto& l : lines) {
      if (l.rfind(prefix, 0) == 0) kept.push_back(l);
    }
    return kept;
  }
  // The lines after the app finished launching, where an event's own effects show.
  static std::vector<std::string> afterLaunch(const std::vector<std::string>& lines) {
    // Returns only the lines strictly after the first window line. The cast to long fits iterator
    // arithmetic.
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind("[UIKit] Window made key and visible", 0) == 0) {
        return {lines.begin() + static_cast<long>(i) + 1, lines.end()};
      }
    }
    // Returns an empty list, so a comparison against the expected lines fails as well.
    ADD_FAILURE() << "the app never showed its window";
    return {};
  }

  testsupport::TempDir container;
  testsupport::TempDir scratch;
  device::ContainerLayout layout{container.path()};
  // Declared before the opener, so the app-group directory exists before the opener is built.
  bool prepared = device::makeDirectories(layout.appGroup());
  foundation::SqliteSuiteOpener opener{layout.appGroup()};
};

TEST_F(SimdeviceAppTest, EmptyUidIsRejectedAndABlankOneIsStored) {
  // Only the empty string is rejected: nothing is stored and no reload is journaled. The blank " "
  // below is stored as it is, untrimmed.
  EXPECT_EQ(appCall({"saveUid", R"("")"}), (Json{{"rejected",
                                                  {{"code", "INVALID_UID"},
                                                   {"message", "El UID proporcionado está vacío"},
                                                   {"error", nullptr}}}}));
  EXPECT_EQ(store()->string("sharedUid"), std::nullopt);
  EXPECT_TRUE(reloads().empty());

  EXPECT_EQ(appCall({"saveUid", R"(" ")"}), (Json{{"resolved", true}}));
  EXPECT_EQ(store()->string("sharedUid"), " ");
}

TEST_F(SimdeviceAppTest, DeleteUidWithNothingStoredJournalsOneReloadOfAll) {
  // Even with nothing stored, the call resolves and journals exactly one reload of everything.
  EXPECT_EQ(appCall({"deleteUid"}), (Json{{"resolved", true}}));
  EXPECT_EQ(reloads(), (std::vector<ReloadRequest>{{ReloadRequest::Scope::kAll, ""}}));
}

TEST_F(SimdeviceAppTest, StreakIsStoredCompactlyLoggedInOrderAndANaNChangesNothing) {
  std::string out;
  // Both arguments are script expressions, so 1741204800.5 keeps its fraction in the stored JSON.
  EXPECT_EQ(appCall({"updateStreakData", "7", "1741204800.5"}, &out), (Json{{"resolved", true}}));
  EXPECT_EQ(store()->data("streakData"), R"({"count":7,"timestamp":1741204800.5})");
  auto logged = withPrefix(linesOf(out), "[WidgetDataManager] ");
  ASSERT_EQ(logged.size(), 3u) << out;
  EXPECT_EQ(logged[0].rfind("[WidgetDataManager] Preparing streak data to save: ", 0), 0u);
  EXPECT_EQ(logged[1], "[WidgetDataManager] Saved serialized streak data for key streakData");
  EXPECT_EQ(logged[2],
            "[WidgetDataManager] Reloaded timeline for StreakWidget (sync result ignored).");
  EXPECT_EQ(reloads(), (std::vector<ReloadRequest>{{ReloadRequest::Scope::kKind, "StreakWidget"}}));

  // A NaN timestamp is rejected with ERROR_SERIALIZATION. The earlier data stays, and the journal
  // still holds just the one earlier reload.
  Json nan = appCall({"updateStreakData", "1", "NaN"});
  EXPECT_EQ(nan["rejected"]["code"], "ERROR_SERIALIZATION");
  EXPECT_EQ(
      nan["rejected"]["message"].get<std::string>().rfind("Error al preparar datos de streak: ", 0),
      0u);
  EXPECT_TRUE(nan["rejected"]["error"].is_string());
  EXPECT_EQ(store()->data("streakData"), R"({"count":7,"timestamp":1741204800.5})");
  EXPECT_EQ(reloads().size(), 1u);
}

TEST_F(SimdeviceAppTest, TwoMoodUpdatesWithDifferentDaysKeepBothDays) {
  EXPECT_EQ(appCall({"updateBinnacleMoodData", R"({"2025-03-04": "bad"})"}),
            (Json{{"resolved", true}}));
  // A second day is merged into the stored map rather than replacing it, so both days remain.
  EXPECT_EQ(appCall({"updateBinnacleMoodData", R"({"2025-03-05": "veryWell"})"}),
            (Json{{"resolved", true}}));
  EXPECT_EQ(Json::parse(*store()->data("moodsDataKey")),
            (Json{{"2025-03-04", "bad"}, {"2025-03-05", "veryWell"}}));
}

TEST_F(SimdeviceAppTest, ClearAllRemovesTheSixAppKeysAndKeepsTheFourBookkeepingKeys) {
  {
    auto s = store();
    // These five keys, plus affirmationLastFetchTime below, are the six keys clearAllWidgetData
    // removes.
    for (const char* key :
         {"sharedUid", "streakData", "moodsDataKey", "affirmationData", "affirmationColor"}) {
      s->set(key, PropertyListValue::string("x"));
    }
    s->set("affirmationLastFetchTime", PropertyListValue::date(foundation::Date{1741204800}));
    s->setInteger("streakImageIndex", 2);
    s->setInteger("streakFailImageIndex", 1);
    s->set("successIndexLastUpdateDate", PropertyListValue::date(foundation::Date{1741204800}));
    s->set("failIndexLastUpdateDate", PropertyListValue::date(foundation::Date{1741104800}));
    // Writes the values to the store before the child process reads it. The handle closes at the
    // end of the scope.
    ASSERT_TRUE(s->synchronize());
  }
  EXPECT_EQ(appCall({"clearAllWidgetData"}), (Json{{"resolved", true}}));
  std::vector<std::string> left;
  // The expected keys are in alphabetical order, so entries() must yield keys in that order for
  // the comparison to hold.
  for (const auto& [key, value] : store()->entries()) left.push_back(key);
  EXPECT_EQ(left, (std::vector<std::string>{"failIndexLastUpdateDate", "streakFailImageIndex",
                                            "streakImageIndex", "successIndexLastUpdateDate"}));
  EXPECT_EQ(reloads(), (std::vector<ReloadRequest>{{ReloadRequest::Scope::kAll, ""}}));
}

TEST_F(SimdeviceAppTest, ALaunchURLIsLoggedOnceAndReachesTheScriptAfterTheSdksInOrder) {
  auto run = simdevice({"app", "launch", "--url", "calmoraapp://streak"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto lines = linesOf(run.out);
  // Returns the first line starting with the prefix. On a miss it records a failure and returns
  // lines.size().
  auto position = [&](const std::string& prefix) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind(prefix, 0) == 0) return i;
    }
    ADD_FAILURE() << "missing " << prefix << " in\n" << run.out;
    return lines.size();
  };
  EXPECT_LT(position("[AppServices] configure"), position("[Attribution] initSession"));
  EXPECT_LT(position("[Attribution] initSession"),
            position("[LinkManager] openURL calmoraapp://streak"));
  EXPECT_LT(position("[LinkManager] openURL"), position("[SocialLogin]"));
  EXPECT_LT(position("[SocialLogin]"), position("[Splash] initWithStoryboard BootSplash"));
  // Called only to check that the line is present.
  position("[calmoraappv2] link received (launch): calmoraapp://streak");

  auto syslog = simdevice({"syslog"});
  // A URL launch puts exactly one line into the system log.
  EXPECT_EQ(syslog.out, "[Attribution] App launched with URL: calmoraapp://streak\n");
}

TEST_F(SimdeviceAppTest, AnOpenedURLReachesTheScriptWithoutLogLineOrAttribution) {
  auto run = simdevice({"app", "open", "calmoraapp://binnacle"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(
      afterLaunch(linesOf(run.out)),
      (std::vector<std::string>{"[LinkManager] openURL calmoraapp://binnacle options: []",
                                "[calmoraappv2] link received (opened): calmoraapp://binnacle"}));
  // Neither the URL-less launch nor the opened URL writes to the system log.
  EXPECT_EQ(simdevice({"syslog"}).out, "");
}

TEST_F(SimdeviceAppTest, AContinuedActivityCallsAttributionFirstThenTheLinkManager) {
  auto run = simdevice({"app", "continue", "https://calmora.app/streak"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(afterLaunch(linesOf(run.out)),
            (std::vector<std::string>{
                "[Attribution] continueUserActivity NSUserActivityTypeBrowsingWeb "
                "https://calmora.app/streak",
                "[LinkManager] continueUserActivity NSUserActivityTypeBrowsingWeb "
                "https://calmora.app/streak",
                "[calmoraappv2] link received (opened): https://calmora.app/streak"}));
}

TEST_F(SimdeviceAppTest, ABadCommandLineIsAClearErrorAndLeavesNoAppRunning) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"app", "call", "noSuchMethod"}, "WidgetDataManager has no method named noSuchMethod"},
      {{"app", "call", "saveUid", "\"unterminated"}, "is not a script expression"},
      {{"app", "open"}, "needs exactly one URL"},
      {{"app", "fly"}, "unknown command \"fly\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto run = simdevice(c.args);
    // Exit code 2 marks a bad command line, with the reason on standard error.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // The socket is gone: every app that was started has ended.
  EXPECT_NE(access(layout.controlSocket().c_str(), F_OK), 0);
}

}  // namespace
