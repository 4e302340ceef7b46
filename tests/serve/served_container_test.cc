// A container while `simdevice serve` runs on it: the served device owns it. The command line's
// app, time and tap commands are carried out by that device (its page shows their effect at
// once, its app keeps running), reading commands disturb nothing, commands it cannot carry out
// are refused naming it, a second page on the port or the container is refused, and a page
// started again continues from the clock the last one left.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/json.h"
#include "support/process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "served_device.h"

namespace {

using foundation::Json;
using servetest::ServedDevice;

class ServedContainerTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  std::string container = dir / "device";

  testsupport::ProcessResult simdevice(std::vector<std::string> args) {
    std::vector<std::string> argv = {SIMDEVICE_PATH, "--container", container, "--tz",
                                     "Europe/Madrid", "--locale",   "en_US"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::runProcess(argv);
  }
  static const Json& widget(const Json& state, const std::string& kind) {
    for (const Json& w : state["widgets"]) {
      if (w["kind"] == kind) return w;
    }
    static const Json none;
    return none;
  }
};

TEST_F(ServedContainerTest, CommandsOnAServedContainerAreCarriedOutByTheRunningDevice) {
  ServedDevice served(container, {"--now", "2025-03-05T21:30:00+01:00"});
  ASSERT_GT(served.port(), 0);
  EXPECT_EQ(widget(served.state(), "Checkin")["entry"]["hasUid"], false);

  // The call reaches the page's running app; the page shows it as soon as the command returns.
  auto call = simdevice({"app", "call", "saveUid", "'u-1'"});
  ASSERT_EQ(call.exitCode, 0) << call.err;
  EXPECT_NE(call.out.find("[WidgetDataManager] Attempting to save UID"), std::string::npos)
      << call.out;
  Json s = served.state();
  EXPECT_EQ(widget(s, "Checkin")["entry"]["hasUid"], true);
  ASSERT_EQ(simdevice({"app", "call", "updateStreakData", "3", "1741204800"}).exitCode, 0);
  s = served.state();
  EXPECT_EQ(widget(s, "StreakWidget")["entry"]["displayStreakCount"], 3);
  EXPECT_EQ(s["app"]["launches"], 1);  // one app, kept running between the calls
  EXPECT_EQ(s["app"]["running"], true);

  // Reading disturbs nothing: every picture is still served.
  auto time = simdevice({"time"});
  ASSERT_EQ(time.exitCode, 0) << time.err;
  EXPECT_EQ(time.out, "2025-03-05T20:30:00Z (frozen)\n");
  for (const char* kind : {"Checkin", "StreakWidget", "AffirmationWidget", "Binnacle"}) {
    EXPECT_EQ(served.pictureStatus(kind), 200) << kind;
  }

  // The running device moves its clock; the command shows where it went.
  auto advance = simdevice({"time", "advance", "1h"});
  ASSERT_EQ(advance.exitCode, 0) << advance.err;
  EXPECT_EQ(advance.out, "2025-03-05T21:30:00Z (frozen)\n");
  EXPECT_EQ(served.state()["now"], "2025-03-05T21:30:00Z");

  auto tap = simdevice({"tap", "StreakWidget", "10", "10"});
  ASSERT_EQ(tap.exitCode, 0) << tap.err;
  EXPECT_NE(tap.out.find("link received (opened): calmoraapp://streak"), std::string::npos)
      << tap.out;
  EXPECT_EQ(served.state()["app"]["launches"], 1);

  struct Refused {
    std::vector<std::string> args;
    int status;
    const char* says;
  } refused[] = {
      {{"tap", "NoSuch", "10", "10"}, 2, "no NoSuch on the home screen"},
      {{"home", "--place", "Checkin"}, 1, "is run by `simdevice serve` (pid "},
      {{"reloads", "--drain"}, 1, "cannot carry out `reloads --drain`"},
      {{"serve", "--port", "0"}, 1, "is run by `simdevice serve`"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.args.front());
    auto result = simdevice(r.args);
    EXPECT_EQ(result.exitCode, r.status) << result.err;
    EXPECT_NE(result.err.find(r.says), std::string::npos) << result.err;
  }
  EXPECT_NE(simdevice({"home", "--place", "Checkin"}).err.find(
                "http://127.0.0.1:" + std::to_string(served.port())),
            std::string::npos);
}

TEST_F(ServedContainerTest, ASecondPageOnATakenPortIsRefused) {
  ServedDevice first(container, {"--now", "2025-03-05T21:30:00+01:00"});
  ASSERT_GT(first.port(), 0);
  auto second = testsupport::runProcess({SIMDEVICE_PATH, "--container", dir / "other", "serve",
                                         "--port", std::to_string(first.port())});
  EXPECT_EQ(second.exitCode, 2);
  EXPECT_NE(second.err.find("the port is taken"), std::string::npos) << second.err;
  EXPECT_EQ(second.out.find("serving on"), std::string::npos) << second.out;
}

TEST_F(ServedContainerTest, APageStartedAgainContinuesFromTheClockTheLastOneLeft) {
  {
    ServedDevice served(container, {"--now", "2025-03-05T21:30:00+01:00"});
    ASSERT_GT(served.port(), 0);
    auto jump = served.post("/api/time", {{"action", "advance"}, {"by", "1d"}});
    ASSERT_TRUE(jump && jump->status == 200);
    EXPECT_EQ(served.stop(), 0);
  }
  ServedDevice again(container, {});
  ASSERT_GT(again.port(), 0);
  const Json s = again.state();
  EXPECT_EQ(s["now"], "2025-03-06T20:30:00Z");
  for (const Json& w : s["widgets"]) {
    // Nothing shows an entry from ahead of the clock.
    EXPECT_LE(w["entry"]["date"].get<std::string>(), "2025-03-06T20:30:00Z") << w["kind"];
  }
}

// While the page runs, a new build of the extension and a newly installed script are taken up
// without a restart: the widgets ask the new extension again, the app is launched again.
TEST_F(ServedContainerTest, ARebuiltExtensionAndANewScriptAreTakenUpWithoutARestart) {
  namespace fs = std::filesystem;
  const std::string extension = dir / "TestExtension";
  fs::copy_file(TEST_EXTENSION_PATH, extension);
  testsupport::ScopedEnv useIt("SIMDEVICE_EXTENSION_EXECUTABLE", extension);
  // A home screen of one well-behaved widget of the test extension.
  ASSERT_EQ(simdevice({"--now", "2025-03-05T21:30:00+01:00", "home", "--place", "Echo"}).exitCode,
            0);
  ServedDevice served(container, {"--now", "2025-03-05T21:30:00+01:00"});
  ASSERT_GT(served.port(), 0);
  ASSERT_EQ(simdevice({"app", "call", "saveUid", "'u-1'"}).exitCode, 0);

  // Waits up to ten seconds for the page's state to show what `shows` looks for.
  auto waitFor = [&](auto shows) {
    for (int i = 0; i < 100; ++i) {
      if (shows(served.state())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  const std::string first = served.state()["extensionProcesses"].back()["id"].dump();
  fs::remove(extension);  // a new build lands where the old one was
  fs::copy_file(TEST_EXTENSION_PATH, extension);
  EXPECT_TRUE(waitFor([](const Json& s) {
    return !s["widgets"].empty() && s["widgets"][0]["lastRun"]["reason"] == "the extension changed";
  })) << served.state();
  const Json processes = served.state()["extensionProcesses"];
  EXPECT_NE(processes.dump().find("\"endedBecause\":\"the installed extension changed\""),
            std::string::npos)
      << processes;
  EXPECT_NE(processes.back()["id"].dump(), first);
  EXPECT_EQ(processes.back()["running"], true);

  const std::string script = dir / "mine.js";
  std::ofstream(script) << "console.log('[mine] loaded');\n"
                           "AppRegistry.registerComponent('calmoraappv2', () => () => ({}));\n";
  auto install = simdevice({"app", "install", "--bundle", script});
  ASSERT_EQ(install.exitCode, 0) << install.err;
  EXPECT_TRUE(waitFor([](const Json& s) { return s["app"]["launches"] == 2; })) << served.state();
  EXPECT_NE(served.state()["console"].dump().find("[mine] loaded"), std::string::npos);
}

}  // namespace
