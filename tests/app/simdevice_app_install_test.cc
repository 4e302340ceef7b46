// `simdevice app install`: a script of one's own runs in the real host app, launched by the real
// simdevice; what it throws, at load or later, reaches the system log with file, line and
// column; `--demo` brings the shipped script back; a file that cannot be read changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "device/device_environment.h"
#include "foundation/json.h"
#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using foundation::Json;

// Signs in and keeps a streak as it starts, the way a developer's own app would.
constexpr const char* kOwnScript = R"(const { WidgetDataManager } = NativeModules;
async function start() {
  await WidgetDataManager.saveUid('me-123');
  await WidgetDataManager.updateStreakData(3, Math.floor(Date.now() / 1000));
  console.log('[my-app] signed in');
}
start().catch((e) => console.log('[my-app] failed:', e.code, e.message));
AppRegistry.registerComponent('calmoraappv2', () => () => ({ screen: 'Home' }));
)";

class AppInstallTest : public ::testing::Test {
 protected:
  testsupport::ProcessResult simdevice(std::vector<std::string> args) {
    return simdeviceOn(container.path(), std::move(args));
  }
  static testsupport::ProcessResult simdeviceOn(const std::string& dir,
                                                std::vector<std::string> args) {
    args.insert(args.begin(), {SIMDEVICE_PATH, "--container", dir, "--now",
                               "2025-03-05T21:30:00+01:00", "--tz", "Europe/Madrid"});
    return testsupport::runProcess(args);
  }

  std::string writeScript(const std::string& name, const std::string& text) {
    const std::string path = scratch / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  void install(const std::string& path) {
    auto run = simdevice({"app", "install", "--bundle", path});
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }

  // What the check-in widget's timeline says of the user id.
  Json checkinHasUid() {
    const std::string out = scratch / "checkin.json";
    auto run = simdevice({"--out", out, "widget", "timeline", "Checkin"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    Json timeline = Json::parse(testsupport::readFile(out), nullptr, false);
    if (!timeline.is_object() || timeline["entries"].empty()) return Json();
    return timeline["entries"][0]["hasUid"];
  }

  std::string installedScript() const { return layout.installedApp() + "/main.jsbundle"; }

  testsupport::TempDir container;
  testsupport::TempDir scratch;
  device::ContainerLayout layout{container.path()};
};

TEST_F(AppInstallTest, AnOwnScriptSignsInAndTheCheckinWidgetShowsTheUserLinked) {
  // The shipped demo publishes nothing at a plain launch.
  ASSERT_EQ(simdevice({"app", "launch"}).exitCode, 0);
  EXPECT_EQ(checkinHasUid(), Json(false));

  const std::string file = writeScript("my-app.js", kOwnScript);
  install(file);
  // The device runs its own copy: the file may change or go once installed.
  std::filesystem::remove(file);

  auto launch = simdevice({"app", "launch"});
  ASSERT_EQ(launch.exitCode, 0) << launch.err;
  EXPECT_NE(launch.out.find("[my-app] signed in\n"), std::string::npos) << launch.out;
  EXPECT_EQ(checkinHasUid(), Json(true));
}

TEST_F(AppInstallTest, WhatTheScriptThrowsReachesTheSystemLogWithFileLineAndColumn) {
  static const struct {
    const char* name;
    const char* script;
    std::vector<std::string> command;
    int exitCode;
    const char* logged;  // the system log's line
  } cases[] = {
      {"while loading",
       "const a = 1;\n\n  notDefined();\n",
       {"app", "launch"},
       1,
       "[ScriptHost] Error: The script bundle threw: ReferenceError: Can't find variable: "
       "notDefined (main.jsbundle:3:13)"},
      {"in a timer",
       "AppRegistry.registerComponent('calmoraappv2', () => () => ({}));\n"
       "setTimeout(() => {\n  null.x;\n}, 5);\n",
       {"app", "launch"},
       0,
       "[ScriptHost] Uncaught exception in a timer: TypeError: null is not an object "
       "(evaluating 'null.x') (main.jsbundle:3:7)"},
      {"in a promise job",
       "AppRegistry.registerComponent('calmoraappv2', () => () => ({}));\n"
       "Promise.resolve().then(() => {\n    throw new Error('job broke');\n});\n",
       {"app", "launch"},
       0,
       "[ScriptHost] Possible unhandled promise rejection: Error: job broke (main.jsbundle:3:20)"},
      {"in a link handler",
       "AppRegistry.registerComponent('calmoraappv2', () => () => ({}));\n"
       "Linking.addEventListener('url', ({ url }) => {\n  throw new TypeError('no ' + url);\n});\n",
       {"app", "open", "calmoraapp://streak"},
       0,
       "[ScriptHost] Uncaught exception in a listener: TypeError: no calmoraapp://streak "
       "(main.jsbundle:3:22)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir device;  // each case on a device of its own
    auto installed =
        simdeviceOn(device.path(), {"app", "install", "--bundle", writeScript("t.js", c.script)});
    ASSERT_EQ(installed.exitCode, 0) << installed.err;

    auto run = simdeviceOn(device.path(), c.command);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.exitCode != 0) {
      EXPECT_NE(run.err.find("the script did not load: The script bundle threw: "),
                std::string::npos)
          << run.err;
    }
    EXPECT_EQ(simdeviceOn(device.path(), {"syslog"}).out, std::string(c.logged) + "\n");
    // The app's console shows it too (the page's console is made of these lines).
    EXPECT_NE(run.out.find(c.logged), std::string::npos) << run.out;
    // The device goes on: the next command runs the app again, and ends as the first did.
    EXPECT_EQ(simdeviceOn(device.path(), {"app", "open", "calmoraapp://binnacle"}).exitCode,
              c.exitCode);
  }
}

TEST_F(AppInstallTest, DemoBringsTheShippedScriptBack) {
  install(writeScript("my-app.js", kOwnScript));
  auto demo = simdevice({"--out", scratch / "demo.json", "app", "install", "--demo"});
  ASSERT_EQ(demo.exitCode, 0) << demo.err;
  EXPECT_FALSE(std::filesystem::exists(layout.installedApp()));
  const Json result = Json::parse(testsupport::readFile(scratch / "demo.json"), nullptr, false);
  EXPECT_EQ(testsupport::readFile(result.value("script", "")),
            testsupport::readFile(CALMORA_MAIN_JSBUNDLE));

  auto launch = simdevice({"app", "launch", "--url", "calmoraapp://demo"});
  ASSERT_EQ(launch.exitCode, 0) << launch.err;
  EXPECT_EQ(launch.out.find("[my-app]"), std::string::npos) << launch.out;
  EXPECT_NE(launch.out.find("[calmoraappv2] published user id"), std::string::npos) << launch.out;
  // Nothing installed: --demo again is no error.
  EXPECT_EQ(simdevice({"app", "install", "--demo"}).exitCode, 0);
}

TEST_F(AppInstallTest, AFileThatCannotBeReadIsAClearErrorAndChangesNothing) {
  install(writeScript("my-app.js", kOwnScript));
  const std::string before = testsupport::readFile(installedScript());
  ASSERT_EQ(before, kOwnScript);
  std::filesystem::create_symlink(scratch / "gone.js", scratch / "dangling.js");

  const struct {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  } cases[] = {
      {"missing",
       {"--bundle", scratch / "absent.js"},
       1,
       "app install: cannot read " + scratch / "absent.js" + ": No such file or directory"},
      {"dangling link", {"--bundle", scratch / "dangling.js"}, 1, "app install: cannot read "},
      {"a folder", {"--bundle", scratch.path()}, 1, "is a folder, not a script bundle"},
      {"nothing named", {}, 2, "needs either --bundle FILE or --demo"},
      {"both",
       {"--bundle", scratch / "my-app.js", "--demo"},
       2,
       "needs either --bundle FILE or --demo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"app", "install"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = simdevice(args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(testsupport::readFile(installedScript()), before);
  }
}

}  // namespace
