// The device clock: its settings, their forms in the container and the environment, and how a
// jump of the device's time reaches the timers of a main queue that counts with it.
#include "device/device_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
