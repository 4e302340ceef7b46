// The device clock: the one time every process of the simulated device lives by. simdevice
// keeps its setting in the container (real time, frozen at a moment, or running from a moment
// at some speed), hands it to each process it starts through the environment, and may move it
// while the host app runs. The clock is both the calendar time of the device and the monotonic
// time its main queue's timers count with, so a jump or a faster clock reaches them too; a
// frozen device stops its calendar, not its timers. Thread-safe.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/clock.h"
#include "foundation/error.h"
#include "foundation/json_fwd.h"

namespace device {

struct DeviceClockSetting {
  enum class Mode { kReal, kFrozen, kRunning };
  Mode mode = Mode::kReal;
  foundation::Date anchor;      // the device's time at `realAnchor` (frozen: the time it shows)
  foundation::Date realAnchor;  // the real time at which the device showed `anchor`
  double speed = 1;             // device seconds per real second while running

  static DeviceClockSetting real() { return {}; }
  static DeviceClockSetting frozen(foundation::Date at) { return {Mode::kFrozen, at, {}, 1}; }
  static DeviceClockSetting running(foundation::Date from, foundation::Date realNow, double speed) {
    return {Mode::kRunning, from, realNow, speed};
  }

  // The device's time when the real clock shows `realNow`.
  foundation::Date nowAt(foundation::Date realNow) const;
  // The same clock showing `at` from `realNow` on: running on at its speed when it ran, else
  // frozen there (a device on real time that is set to a time stays at it until told to run).
  DeviceClockSetting movedTo(foundation::Date at, foundation::Date realNow) const;

  // {"mode": "real"|"frozen"|"running", "anchor": T, "realAnchor": T, "speed": X}
  foundation::Json toJson() const;
  static std::optional<DeviceClockSetting> fromJson(const foundation::Json& json);
  // The same, saying what is wrong with a value that holds no setting ("mode: missing",
  // "anchor: expected an ISO 8601 time, found an integer (5)"): the device's clock file.
  static foundation::Result<DeviceClockSetting> checkedFromJson(const foundation::Json& json);
  // "running ANCHOR REALANCHOR SPEED": how a running clock travels in the environment.
  std::string runningText() const;
  static std::optional<DeviceClockSetting> parseRunningText(std::string_view text);
  // "frozen", "real time", "running at 60x".
  std::string describeMode() const;

  bool operator==(const DeviceClockSetting&) const = default;
};

class DeviceClock final : public foundation::Clock, public foundation::MonotonicClock {
 public:
  // `real` is the system clock in production (tests pass a fixed one); it must outlive this.
  explicit DeviceClock(DeviceClockSetting setting, const foundation::Clock& real = systemClock());

  foundation::Date now() const override;
  std::chrono::nanoseconds uptime() const override;
  std::chrono::nanoseconds realWaitFor(std::chrono::nanoseconds span) const override;

  DeviceClockSetting setting() const;
  // Moves the clock; a jump forward of the device's time also moves uptime forward by as much,
  // so that the timers due in between fall due. Uptime never goes back.
  void apply(const DeviceClockSetting& next);

 private:
  static const foundation::Clock& systemClock();
  double rate() const;  // uptime seconds per real second

  const foundation::Clock& real_;
  mutable std::mutex mutex_;
  DeviceClockSetting setting_;
  std::chrono::nanoseconds baseUptime_;
  std::chrono::steady_clock::time_point steadyMark_;
};

}  // namespace device
