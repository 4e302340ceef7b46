// The device's extension processes against the real test extension: a kept process serves
// the next run at a later moment of the device's time, and is replaced when the extension on
// disk changes, when the device's settings change, and after it crashed; an idle one is ended
// by device time. The lifetime setting's grammar.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "device/device_environment.h"
#include "foundation/json.h"
#include "foundation/processes.h"
#include "support/temp_dir.h"
#include "timeline_service/duration.h"
#include "timeline_service/widget_extension.h"

namespace {

using foundation::Date;
using foundation::Json;
using timelineservice::ExtensionLifetime;
namespace fs = std::filesystem;

// Dereferences the parse result without a check, so it only takes the well-formed ISO 8601
// literals these tests pass.
Date at(const char* iso) { return *foundation::parseIso8601(iso); }

// Each test gets its own temporary folder holding a private copy of the test extension and a
// device container under it, so one test can rebuild the executable without affecting another.
class ExtensionLifetimeTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  std::string executable = dir / "TestExtension";
  device::DeviceEnvironment settings;

  ExtensionLifetimeTest() {
    fs::create_directories(dir / "device");
    // Copied rather than run in place, so a test can replace the file at `executable` while
    // `TEST_EXTENSION_PATH` stays as built.
    fs::copy_file(TEST_EXTENSION_PATH, executable);
    settings.container = dir / "device";
    settings.locale = "en_US";
    settings.timeZone = "Europe/Madrid";
  }

  // The settings callback captures `this` and reads `settings` at each call, so a change made
  // after construction, such as a new locale, reaches the next run. With `processes` null, none is
  // passed to the extension.
  timelineservice::ProcessExtension extension(ExtensionLifetime lifetime,
                                              foundation::Processes* processes = nullptr) {
    return timelineservice::ProcessExtension(
        {.executable = executable,
         .deadline = std::chrono::seconds(20),
         .memoryLimitKiB = 0,  // memory is not what these tests are about (a sanitizer needs more)
         .scratchDir = dir.path(),
         .echo = nullptr,
         .lifetime = lifetime,
         .processes = processes,
         .settings = [this] { return settings.processEnvironment(); },
         .container = settings.container});
  }
  static const Json kTimeline;
  // The "Hourly" entry's count of timelines made by its process, and that process's id.
  static std::pair<int, int> timeline(timelineservice::ProcessExtension& e, const char* when) {
    timelineservice::ExtensionRun run = e.run(at(when), {kTimeline});
    EXPECT_FALSE(run.failure) << *run.failure;
    if (run.replies.empty()) return {0, 0};
    const Json& entry = run.replies[0]["entries"][0];
    EXPECT_EQ(entry["date"], foundation::iso8601(at(when)));  // it lives by the device's clock
    EXPECT_EQ(entry["process"], run.process);
    return {entry["timelinesInProcess"].get<int>(), run.process};
  }
};

const Json ExtensionLifetimeTest::kTimeline = Json{{"op", "timeline"}, {"kind", "Hourly"}};

TEST_F(ExtensionLifetimeTest, AKeptProcessServesTheNextRunHoursLaterUntilTheExtensionIsRebuilt) {
  auto e = extension(ExtensionLifetime::keep());
  auto [first, process] = timeline(e, "2025-03-05T09:00:00Z");
  // Six device hours later the same process answers, and its count shows it kept its memory
  // between runs.
  auto [second, same] = timeline(e, "2025-03-05T15:00:00Z");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);  // what the first run left in memory
  EXPECT_EQ(same, process);

  // A new build lands where the old one was: the next request runs it.
  fs::remove(executable);
  fs::copy_file(TEST_EXTENSION_PATH, executable);
  auto [afterBuild, rebuilt] = timeline(e, "2025-03-05T16:00:00Z");
  EXPECT_EQ(afterBuild, 1);
  EXPECT_NE(rebuilt, process);
  // Entry 0 is the process from before the rebuild: it served both earlier runs and records why it
  // ended, while entry 1 is the one now running.
  EXPECT_EQ(e.processes()[0]["endedBecause"], "the installed extension changed");
  EXPECT_EQ(e.processes()[0]["requests"], 2);
  EXPECT_EQ(e.processes()[1]["running"], true);
  EXPECT_EQ(e.starts(), 2);
}

TEST_F(ExtensionLifetimeTest, NewDeviceSettingsEndTheKeptProcess) {
  auto e = extension(ExtensionLifetime::keep());
  auto [first, process] = timeline(e, "2025-03-05T09:00:00Z");
  // Changed after the first run, the locale reaches the next run through the settings callback.
  settings.locale = "fr_FR";
  auto [count, next] = timeline(e, "2025-03-05T09:05:00Z");
  EXPECT_EQ(count, 1);
  EXPECT_NE(next, process);
  EXPECT_EQ(e.processes()[0]["endedBecause"], "the device's settings changed");
}

TEST_F(ExtensionLifetimeTest, AnIdleProcessIsEndedByDeviceTime) {
  auto e = extension(ExtensionLifetime::idle(3600));
  auto [first, process] = timeline(e, "2025-03-05T09:00:00Z");
  // Just under an hour after the first request, the same process answers, which also restarts its
  // idle time.
  EXPECT_EQ(timeline(e, "2025-03-05T09:59:59Z").second, process);
  e.endIdle(at("2025-03-05T10:30:00Z"));  // an hour since the last request: not yet
  EXPECT_EQ(e.processes()[0]["running"], true);
  // Eleven o'clock is an hour and a second after the 09:59:59 request, past the one-hour limit, so
  // the process ends and its reason gives the limit in duration text.
  e.endIdle(at("2025-03-05T11:00:00Z"));
  EXPECT_EQ(e.processes()[0]["endedBecause"], "idle for 1h");
  auto [count, next] = timeline(e, "2025-03-05T11:00:00Z");
  EXPECT_EQ(count, 1);
  EXPECT_NE(next, process);
}

TEST_F(ExtensionLifetimeTest, AfterACrashTheNextRunGetsAFreshProcess) {
  auto e = extension(ExtensionLifetime::keep());
  auto [first, process] = timeline(e, "2025-03-05T09:00:00Z");
  // The "Crash" kind makes the extension die on signal 11. The run reports it as a failure, and
  // the kept process is recorded as ended for the same reason.
  timelineservice::ExtensionRun crashed =
      e.run(at("2025-03-05T09:10:00Z"), {Json{{"op", "timeline"}, {"kind", "Crash"}}});
  ASSERT_TRUE(crashed.failure);
  EXPECT_NE(crashed.failure->find("killed by signal 11"), std::string::npos) << *crashed.failure;
  EXPECT_NE(e.processes()[0]["endedBecause"].get<std::string>().find("killed by signal 11"),
            std::string::npos);
  auto [count, next] = timeline(e, "2025-03-05T09:20:00Z");
  EXPECT_EQ(count, 1);
  EXPECT_NE(next, process);
}

// A machine out of processes, once.
class OutOfProcessesOnce final : public foundation::ProcessesWrapper {
 public:
  using ProcessesWrapper::ProcessesWrapper;
  // `failed_` counts every call, so only the first start fails, with EAGAIN as a fork would give,
  // and every later call goes to the wrapped processes.
  foundation::Result<pid_t> start(const foundation::ProcessSpec& spec) override {
    if (failed_++ == 0) return foundation::posixError("NSPOSIXErrorDomain", "fork", EAGAIN);
    return ProcessesWrapper::start(spec);
  }

 private:
  int failed_ = 0;
};

TEST_F(ExtensionLifetimeTest, AnExtensionThatCannotBeStartedFailsItsRunAndTheNextRunTriesAgain) {
  OutOfProcessesOnce processes(foundation::Processes::real());
  auto e = extension(ExtensionLifetime::keep(), &processes);
  timelineservice::ExtensionRun refused = e.run(at("2025-03-05T09:00:00Z"), {kTimeline});
  ASSERT_TRUE(refused.failure);
  EXPECT_NE(refused.failure->find("cannot start the widget extension " + executable),
            std::string::npos)
      << *refused.failure;
  EXPECT_NE(refused.failure->find(std::strerror(EAGAIN)), std::string::npos) << *refused.failure;
  EXPECT_TRUE(refused.replies.empty());
  // A start that failed is not counted, and the process is not kept. The next run starts one
  // afresh, and its count of 1 shows that.
  EXPECT_EQ(e.starts(), 0);
  EXPECT_EQ(timeline(e, "2025-03-05T09:10:00Z").first, 1);
  EXPECT_EQ(e.starts(), 1);
}

TEST(ExtensionLifetimeText, ParsesWhatTheDeviceWritesAndRefusesTheRest) {
  struct {
    const char* text;
    std::optional<ExtensionLifetime> parsed;
  } cases[] = {
      {"keep", ExtensionLifetime::keep()},
      {"fresh", ExtensionLifetime::fresh()},
      {"idle=1m", ExtensionLifetime::idle(60)},
      {"idle=1h30m", ExtensionLifetime::idle(5400)},
      {"idle=0s", std::nullopt},
      {"idle=", std::nullopt},
      {"idle=1.5h", std::nullopt},
      {"idle", std::nullopt},
      {"Keep", std::nullopt},
      {"", std::nullopt},
  };
  // For every accepted text, `text()` gives back exactly the same string, so parsing and writing
  // agree. The refused texts show that a zero idle time, a fraction, a bare "idle" and a
  // capitalised "Keep" are all rejected.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ExtensionLifetime::parse(c.text), c.parsed);
    if (c.parsed) {
      EXPECT_EQ(c.parsed->text(), c.text);
    }
  }
  // 90061 seconds is 86400 + 3600 + 60 + 1, each unit written once, largest first.
  EXPECT_EQ(timelineservice::durationText(90061), "1d1h1m1s");
}

}  // namespace
