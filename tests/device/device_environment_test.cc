// What a process started on the device sees of its settings: the environment it is started with
// says every setting, and a clock variable our own environment still holds from another mode is
// removed, so that a child never reads a stale clock.
#include "device/device_environment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "foundation/date.h"
#include "foundation/processes.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace device {
namespace {

// The environment `/usr/bin/env` is started with, one variable a line.
std::string childEnvironment(const DeviceEnvironment& env, const std::string& out) {
  foundation::Processes& processes = foundation::Processes::real();
  auto pid = processes.start({.executable = "/usr/bin/env",
                              .environment = env.processEnvironment(),
                              .stdoutPath = out});
  EXPECT_TRUE(pid) << pid.error().localizedDescription;
  if (!pid) return "";
  EXPECT_TRUE(processes.wait(*pid, std::chrono::seconds(10)));
  return "\n" + testsupport::readFile(out);
}

TEST(DeviceEnvironmentTest, AStartedProcessSeesEverySettingAndNoStaleClock) {
  testsupport::TempDir dir;
  const foundation::Date at{1'741'161'600};  // 2025-03-05T08:00:00Z
  // What an earlier device of this process left in our environment.
  testsupport::ScopedEnv staleNow(kEnvNow, "2020-01-01T00:00:00Z");
  testsupport::ScopedEnv staleClock(kEnvClock, "stale");

  DeviceEnvironment env;
  env.container = dir / "device";
  env.timeZone = "Europe/Madrid";
  env.locale = "fr_FR";
  env.appearance = Appearance::kDark;
  const struct {
    const char* name;
    DeviceClockSetting clock;
    // The clock variables the child must have; "" for none.
    std::string now;
    std::string running;
  } cases[] = {
      {"frozen", DeviceClockSetting::frozen(at), "2025-03-05T08:00:00Z", ""},
      {"running", DeviceClockSetting::running(at, at, 2), "",
       DeviceClockSetting::running(at, at, 2).runningText()},
      {"real", DeviceClockSetting::real(), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env.clock = c.clock;
    const std::string seen = childEnvironment(env, dir / "env.txt");
    auto has = [&](const std::string& name, const std::string& value) {
      return seen.find("\n" + name + "=" + value + "\n") != std::string::npos;
    };
    auto named = [&](const std::string& name) {
      return seen.find("\n" + name + "=") != std::string::npos;
    };
    EXPECT_TRUE(has(kEnvContainer, env.container));
    EXPECT_TRUE(has("TZ", "Europe/Madrid"));
    EXPECT_TRUE(has(kEnvLocale, "fr_FR"));
    EXPECT_TRUE(has(kEnvAppearance, "dark"));
    EXPECT_TRUE(has(kEnvDeviceProfile, env.deviceProfile));
    EXPECT_EQ(named(kEnvNow), !c.now.empty());
    if (!c.now.empty()) {
      EXPECT_TRUE(has(kEnvNow, c.now));
    }
    EXPECT_EQ(named(kEnvClock), !c.running.empty());
    if (!c.running.empty()) {
      EXPECT_TRUE(has(kEnvClock, c.running));
    }
  }
}

}  // namespace
}  // namespace device
