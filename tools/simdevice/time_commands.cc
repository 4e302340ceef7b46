// `simdevice time [set TIME | advance DURATION | freeze | run [--speed X]]`: the device clock.
// `time` alone only reads it. Each action runs the timeline service: it first catches up to the clock, then, when the clock moves
// forward, does everything scheduled in between in the order it falls due (policy dates,
// midnight refreshes, deferred reloads, the transfers they start). The clock is kept in the
// container; a device on real time keeps running from a time it is set to. Prints the clock;
// --out writes {"now": T, "mode": "real"|"frozen"|"running", "speed": X}.
#include <cmath>
#include <iostream>

#include "commands.h"
#include "foundation/json.h"
#include "home_service.h"
#include "time_text.h"

namespace simdevice {
namespace {

using foundation::Date;
using foundation::Json;

void report(Device& device) {
  const auto setting = device.deviceClock().setting();
  const Date now = device.clock().now();
  std::cout << foundation::iso8601(now) << " (" << setting.describeMode() << ")\n";
  Json mode = setting.toJson()["mode"];
  device.writeResult(Json{
      {"now", foundation::iso8601(now)},
      {"mode", mode},
      {"speed", setting.mode == device::DeviceClockSetting::Mode::kRunning ? setting.speed : 1.0}});
}

// The running device that owns the container moves its own clock; this command then shows it.
bool askedRunningDevice(Device& device, const Json& request) {
  if (!device.owner()) return false;
  Json time = request;
  time["op"] = "time";
  device.askRunningDevice(time);
  device.deviceClock().apply(device.storedClock());
  report(device);
  return true;
}

void moveClock(Device& device, Date to, const device::DeviceClockSetting& next) {
  // A jump may run many timelines: one extension process serves them, as on a phone.
  HomeService home(device, nullptr, timelineservice::ExtensionLifetime::keep());
  moveDeviceClock(device, *home, to, next);
  home.close();
}

}  // namespace

void addTimeCommands(Command& app, Device& device) {
  auto time = app.subcommand("time", "the device clock: print, set, advance, freeze, run");
  time.requireSubcommands(0, 1);
  time.callback([time, &device] {
    if (time.choseSubcommand()) return;
    device.run([&] {
      device.onlyRead();
      report(device);
      return 0;
    });
  });

  auto at = std::make_shared<std::string>();
  auto set = time.subcommand("set", "set the clock to TIME (ISO 8601 with Z or an offset)");
  set.option("TIME", *at).required();
  set.callback([&device, at] {
    device.run([&] {
      auto to = foundation::parseIso8601(*at);
      if (!to) throw CommandError{"time set: not an ISO 8601 time with Z or an offset: " + *at, 2};
      if (askedRunningDevice(device, {{"action", "set"}, {"time", *at}})) return 0;
      moveClock(device, *to, device.deviceClock().setting().movedTo(*to, realNow()));
      report(device);
      return 0;
    });
  });

  auto span = std::make_shared<std::string>();
  auto advance = time.subcommand("advance", "move the clock on by DURATION (90s, 15m, 2h, 1d)");
  advance.option("DURATION", *span).required();
  advance.callback([&device, span] {
    device.run([&] {
      auto seconds = parseDuration(*span);
      if (!seconds)
        throw CommandError{
            "time advance: expected a duration such as 90s, 15m, 2h or 1d, got " + *span, 2};
      if (askedRunningDevice(device, {{"action", "advance"}, {"by", *span}})) return 0;
      const Date to = device.clock().now().addingSeconds(*seconds);
      moveClock(device, to, device.deviceClock().setting().movedTo(to, realNow()));
      report(device);
      return 0;
    });
  });

  auto freeze = time.subcommand("freeze", "stop the clock where it is");
  freeze.callback([&device] {
    device.run([&] {
      if (askedRunningDevice(device, {{"action", "freeze"}})) return 0;
      const Date now = device.clock().now();
      moveClock(device, now, device::DeviceClockSetting::frozen(now));
      report(device);
      return 0;
    });
  });

  auto speed = std::make_shared<double>(1);
  auto run = time.subcommand("run", "let the clock run from where it is");
  run.option("--speed", *speed, "device seconds per real second (default 1)");
  run.callback([&device, speed] {
    device.run([&] {
      if (!std::isfinite(*speed) || *speed <= 0) {
        throw CommandError{"time run: --speed must be a positive number", 2};
      }
      if (askedRunningDevice(device, {{"action", "run"}, {"speed", *speed}})) return 0;
      const Date now = device.clock().now();
      moveClock(device, now, device::DeviceClockSetting::running(now, realNow(), *speed));
      report(device);
      return 0;
    });
  });
}
}  // namespace simdevice
