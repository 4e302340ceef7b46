// The device clock: its settings, their forms in the container and the environment, and how a
// jump of the device's time reaches the timers of a main queue that counts with it.
#include "device/device_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/json.h"
#include "uikit/main_queue.h"

namespace device {
namespace {

using foundation::Date;
using namespace std::chrono_literals;

const Date kRealNow{1'800'000'000};
const Date kAnchor{1'741'204'800};  // 2025-03-05T20:00:00Z

TEST(DeviceClockSettingTest, EachModeShowsItsTimeAndMovesAsItShould) {
  struct Case {
    const char* name;
    DeviceClockSetting setting;
    Date shownTenSecondsLater;
    Date afterMoveTenSecondsLater;  // movedTo(kAnchor + 1h, kRealNow), then 10 real seconds
  } cases[] = {
      {"real", DeviceClockSetting::real(), kRealNow.addingSeconds(10), kAnchor.addingSeconds(3600)},
      {"frozen", DeviceClockSetting::frozen(kAnchor), kAnchor, kAnchor.addingSeconds(3600)},
      {"running 60x", DeviceClockSetting::running(kAnchor, kRealNow, 60),
       kAnchor.addingSeconds(600), kAnchor.addingSeconds(3600 + 600)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.setting.nowAt(kRealNow.addingSeconds(10)), c.shownTenSecondsLater);
    auto moved = c.setting.movedTo(kAnchor.addingSeconds(3600), kRealNow);
    EXPECT_EQ(moved.nowAt(kRealNow.addingSeconds(10)), c.afterMoveTenSecondsLater);
    EXPECT_EQ(DeviceClockSetting::fromJson(c.setting.toJson()), c.setting);
  }
}

TEST(DeviceClockSettingTest, ARunningClockTravelsThroughItsText) {
  auto running = DeviceClockSetting::running(kAnchor, kRealNow, 0.25);
  EXPECT_EQ(DeviceClockSetting::parseRunningText(running.runningText()), running);
  for (const char* bad : {"", "running", "frozen 2025-03-05T20:00:00Z",
                          "running 2025-03-05T20:00:00Z 2025-03-05T20:00:00Z 0",
                          "running 2025-03-05T20:00:00Z 2025-03-05T20:00:00Z 2 extra"}) {
    EXPECT_FALSE(DeviceClockSetting::parseRunningText(bad)) << bad;
  }
}

// The device's "clock" request hands the app a setting from outside: one whose members have
// the wrong type is refused (a mode that was not a text threw out of the app's main queue;
// found by fuzzing the device channel).
TEST(DeviceClockSettingTest, ASettingWithAMemberOfTheWrongTypeIsRefusedInsteadOfThrowing) {
  for (const char* text : {
           R"({"mode": 1})",
           R"({"mode": null})",
           R"({"mode": ["frozen"], "anchor": "2025-03-05T20:00:00Z"})",
           R"({"mode": "frozen", "anchor": 1741204800})",
           R"({"mode": "running", "anchor": "2025-03-05T20:00:00Z",
               "realAnchor": "2025-03-05T20:00:00Z", "speed": "60"})",
       }) {
    auto json = foundation::parseJson(text);
    ASSERT_TRUE(json.ok()) << text;
    EXPECT_EQ(DeviceClockSetting::fromJson(*json), std::nullopt) << text;
  }
}

// Uptime counts in 64-bit nanoseconds: a jump of centuries, or a clock running very fast or
// barely at all, overflowed it (uptime went negative and timers waited for ever; found by
// fuzzing the device channel). Uptime now stops at its limit: it still never goes back, and
// the timers due within the jump fall due.
TEST(DeviceClockTest, AJumpOfCenturiesOrAnExtremeSpeedKeepsUptimeGoingForward) {
  const foundation::FixedClock real{kRealNow};
  struct Case {
    const char* name;
    DeviceClockSetting next;
  } cases[] = {
      {"to the year 9999",
       DeviceClockSetting::frozen(*foundation::parseIso8601("9999-12-31T00:00:00Z"))},
      {"running 1e300 times faster",
       DeviceClockSetting::running(kAnchor, kRealNow.addingSeconds(-1), 1e300)},
      {"running at 1e-300 after a day",
       DeviceClockSetting::running(kAnchor.addingSeconds(86400), kRealNow, 1e-300)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceClock clock(DeviceClockSetting::frozen(kAnchor), real);
    const auto before = clock.uptime();
    clock.apply(c.next);
    EXPECT_GE(clock.uptime(), before + std::chrono::hours(1)) << "a timer an hour away is due";
    EXPECT_GE(clock.realWaitFor(std::chrono::hours(1)), 0ns) << "a wait is never negative";
  }
}

TEST(DeviceClockTest, AJumpOfTheDeviceTimeFiresTheTimersDueInBetweenInOrder) {
  DeviceClock clock(DeviceClockSetting::frozen(kAnchor));
  uikit::MainQueue queue(clock);
  std::vector<std::string> fired;
  // Hours away in real time: only the jump can make them due within the test.
  queue.postAfter(std::chrono::hours(2), [&] { fired.push_back("2h"); });
  queue.postAfter(std::chrono::minutes(30), [&] { fired.push_back("30m"); });
  queue.post([&] { clock.apply(DeviceClockSetting::frozen(kAnchor.addingSeconds(3 * 3600))); });
  queue.runUntilIdle();
  EXPECT_EQ(fired, (std::vector<std::string>{"30m", "2h"}));
  EXPECT_EQ(clock.now(), kAnchor.addingSeconds(3 * 3600));
}

TEST(DeviceClockTest, SettingTheClockBackNeverTurnsUptimeBack) {
  DeviceClock clock(DeviceClockSetting::frozen(kAnchor));
  const auto before = clock.uptime();
  clock.apply(DeviceClockSetting::frozen(kAnchor.addingSeconds(-86400)));
  EXPECT_GE(clock.uptime(), before);
  EXPECT_EQ(clock.now(), kAnchor.addingSeconds(-86400));
}

}  // namespace
}  // namespace device
