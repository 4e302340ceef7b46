/*
 * Implements the device clock's setting and the clock that follows it. DeviceClockSetting maps
 * real time to device time in nowAt and converts to and from JSON and the one-line running text.
 * DeviceClock pairs a setting with a real clock for calendar time, and with steady_clock for
 * uptime, which advances from baseUptime_ at the setting's rate since steadyMark_. apply re-bases
 * both under mutex_, so uptime continues from its current value and only moves forward.
 */
#include "device/device_clock.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "foundation/json.h"
#include "foundation/state_file.h"

namespace device {
namespace {

using foundation::Date;
using foundation::Json;

// Uptime counts in 64-bit nanoseconds, some 292 years. It stops at half of that, so that a jump
// of centuries, a clock running a billion times faster or one barely moving saturates instead
// of overflowing, and a timer's delay still fits on top of it.
constexpr double kMaxUptimeNanos = 4.6e18;

// `base` moved on by `nanos` (not negative), up to the limit above.
std::chrono::nanoseconds uptimeAfter(std::chrono::nanoseconds base, double nanos) {
  // The negated test also saturates a NaN sum; e.g. base 4e18 plus 1e18 returns the 4.6e18 cap.
  if (!(static_cast<double>(base.count()) + nanos < kMaxUptimeNanos)) {
    return std::chrono::nanoseconds(static_cast<int64_t>(kMaxUptimeNanos));
  }
  return base + std::chrono::nanoseconds(static_cast<int64_t>(nanos));
}

const char* modeName(DeviceClockSetting::Mode mode) {
  switch (mode) {
    case DeviceClockSetting::Mode::kFrozen:
      return "frozen";
    case DeviceClockSetting::Mode::kRunning:
      return "running";
    case DeviceClockSetting::Mode::kReal:
      break;
  }
  return "real";
}

bool usableSpeed(double speed) { return std::isfinite(speed) && speed > 0; }

}  // namespace

Date DeviceClockSetting::nowAt(Date realNow) const {
  switch (mode) {
    case Mode::kFrozen:
      return anchor;
    case Mode::kRunning:
      // E.g. speed 60 with the real clock 10 seconds past realAnchor gives anchor plus 600
      // seconds.
      return anchor.addingSeconds((realNow.secondsSince1970 - realAnchor.secondsSince1970) * speed);
    case Mode::kReal:
      break;
  }
  return realNow;
}

DeviceClockSetting DeviceClockSetting::movedTo(Date at, Date realNow) const {
  // A real or frozen clock becomes frozen at `at`.
  if (mode == Mode::kRunning) return running(at, realNow, speed);
  return frozen(at);
}

Json DeviceClockSetting::toJson() const {
  // A real clock writes only its mode.
  Json json{{"mode", modeName(mode)}};
  if (mode == Mode::kReal) return json;
  json["anchor"] = foundation::iso8601(anchor);
  if (mode == Mode::kRunning) {
    json["realAnchor"] = foundation::iso8601(realAnchor);
    json["speed"] = speed;
  }
  return json;
}

foundation::Result<DeviceClockSetting> DeviceClockSetting::checkedFromJson(const Json& json) {
  foundation::JsonReader setting(json);
  setting.require("mode");
  const std::string mode = setting.string("mode");
  // Checked only while the reader has no problem, so a missing mode is reported once, as missing.
  if (setting.ok() && mode != "real" && mode != "frozen" && mode != "running") {
    setting.fail("mode", "expected \"real\", \"frozen\" or \"running\", found \"" + mode + "\"");
  }
  std::optional<DeviceClockSetting> clock;
  if (mode == "real") clock = real();
  if (mode == "frozen" || mode == "running") setting.require("anchor");
  const std::optional<Date> anchor = setting.date("anchor");
  if (mode == "frozen" && anchor) clock = frozen(*anchor);
  if (mode == "running") {
    setting.require("realAnchor");
    setting.require("speed");
    const std::optional<Date> realAnchor = setting.date("realAnchor");
    // Falls back to 1 when absent; the require above has already recorded the missing field.
    const double speed = setting.number("speed", 1);
    if (setting.ok() && !usableSpeed(speed)) {
      setting.fail("speed", "expected a finite number above 0, found " + Json(speed).dump());
    }
    // A running clock is made only when both dates were read.
    if (anchor && realAnchor) clock = running(*anchor, *realAnchor, speed);
  }
  if (!setting.ok() || !clock) {
    return foundation::cocoaError::readCorrupt(setting.problem().value_or("not a clock setting"));
  }
  return *clock;
}

std::optional<DeviceClockSetting> DeviceClockSetting::fromJson(const Json& json) {
  auto clock = checkedFromJson(json);
  if (!clock) return std::nullopt;
  return *clock;
}

std::string DeviceClockSetting::runningText() const {
  char number[64];
  // %.17g prints enough digits for strtod in parseRunningText to give back the same double.
  std::snprintf(number, sizeof number, "%.17g", speed);
  return "running " + foundation::iso8601(anchor) + " " + foundation::iso8601(realAnchor) + " " +
         number;
}

std::optional<DeviceClockSetting> DeviceClockSetting::parseRunningText(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string word, anchorText, realText, speedText, rest;
  // Needs exactly four whitespace-separated words; a fifth makes it fail.
  if (!(in >> word >> anchorText >> realText >> speedText) || word != "running" || (in >> rest)) {
    return std::nullopt;
  }
  auto anchor = foundation::parseIso8601(anchorText);
  auto realAnchor = foundation::parseIso8601(realText);
  char* end = nullptr;
  const double speed = std::strtod(speedText.c_str(), &end);
  // A non-NUL `end` means characters followed the number, so "60x" is rejected.
  if (!anchor || !realAnchor || *end != '\0' || !usableSpeed(speed)) return std::nullopt;
  return running(*anchor, *realAnchor, speed);
}

std::string DeviceClockSetting::describeMode() const {
  if (mode == Mode::kFrozen) return "frozen";
  if (mode == Mode::kReal) return "real time";
  char text[64];
  // %g prints up to six significant digits: speed 60 gives "running at 60x".
  std::snprintf(text, sizeof text, "running at %gx", speed);
  return text;
}

const foundation::Clock& DeviceClock::systemClock() {
  static const foundation::SystemClock clock;
  return clock;
}

// Uptime starts from steady_clock's own count, and steadyMark_ marks the moment from which it is
// advanced.
DeviceClock::DeviceClock(DeviceClockSetting setting, const foundation::Clock& real)
    : real_(real),
      setting_(setting),
      baseUptime_(std::chrono::steady_clock::now().time_since_epoch()),
      steadyMark_(std::chrono::steady_clock::now()) {}

Date DeviceClock::now() const {
  std::lock_guard lock(mutex_);
  return setting_.nowAt(real_.now());
}

// Reads setting_ without locking; its callers, uptime and realWaitFor, hold mutex_.
double DeviceClock::rate() const {
  return setting_.mode == DeviceClockSetting::Mode::kRunning ? setting_.speed : 1;
}

std::chrono::nanoseconds DeviceClock::uptime() const {
  std::lock_guard lock(mutex_);
  const std::chrono::duration<double, std::nano> real =
      std::chrono::steady_clock::now() - steadyMark_;
  // E.g. rate 2 and one real second since steadyMark_ add 2e9 ns to baseUptime_. A frozen clock
  // has rate 1, so its timers keep real pace.
  return uptimeAfter(baseUptime_, real.count() * rate());
}

std::chrono::nanoseconds DeviceClock::realWaitFor(std::chrono::nanoseconds span) const {
  std::lock_guard lock(mutex_);
  // A span of device time takes span / rate of real time: 60 seconds at speed 60 is one real
  // second. A negative span keeps its sign, with its size capped the same way.
  const double wait = static_cast<double>(span.count()) / rate();
  if (wait < 0) return -uptimeAfter(std::chrono::nanoseconds(0), -wait);
  return uptimeAfter(std::chrono::nanoseconds(0), wait);
}

DeviceClockSetting DeviceClock::setting() const {
  std::lock_guard lock(mutex_);
  return setting_;
}

void DeviceClock::apply(const DeviceClockSetting& next) {
  // Taken before locking because uptime() locks mutex_ itself and std::mutex cannot be locked
  // twice by one thread.
  const auto up = uptime();
  std::lock_guard lock(mutex_);
  const Date realNow = real_.now();
  // Both settings are read at the same real instant; a backward or zero jump leaves uptime where
  // it was.
  const double jump =
      next.nowAt(realNow).secondsSince1970 - setting_.nowAt(realNow).secondsSince1970;
  baseUptime_ = up;
  if (jump > 0) baseUptime_ = uptimeAfter(up, jump * 1e9);
  // Resetting the mark makes the new rate count only from this moment.
  steadyMark_ = std::chrono::steady_clock::now();
  setting_ = next;
}

}  // namespace device
