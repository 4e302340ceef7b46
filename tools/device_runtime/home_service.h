// The timeline service of one simdevice command: the library over the real extension process,
// with the device's settings, its container and its output. Commands that run the service
// (home, time, tap, run) make one, catch it up, work, and save it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device.h"
#include "timeline_service/timeline_service.h"

namespace simdevice {

class HomeService {
 public:
  // `echo` receives the extension's lines (default: the device's standard output). `played`:
  // how long extension processes live unless the device was told otherwise.
  explicit HomeService(
      Device& device, foundation::LogSink* echo = nullptr,
      timelineservice::ExtensionLifetime played = timelineservice::ExtensionLifetime::fresh());
  timelineservice::TimelineService& operator*() { return *service_; }
  timelineservice::TimelineService* operator->() { return service_.get(); }
  // A new service over the same extension with the device's settings as they are now (after a
  // scenario changed the locale or the appearance); what the old one did must be saved.
  void reload();
  timelineservice::ProcessExtension& extension() { return extension_; }
  // The command is done with the home screen: its extension process ends, and the home screen
  // is saved with it ended.
  void close();

 private:
  Device& device_;
  timelineservice::ProcessExtension extension_;
  std::unique_ptr<timelineservice::TimelineService> service_;
};

// Saves the home screen; a failure ends the command with its message (the one saved before
// stays).
void saveHome(const timelineservice::TimelineService& home);

// Ends the command with the service's error when the container's home screen could not be read
// back (home.json damaged): the file stays as it is, and the command changes nothing.
void refuseDamagedHome(const timelineservice::TimelineService& home);
// The same check before a long-lived command (serve, run) takes the device: reads the home
// screen and throws CommandError when it is damaged.
void checkHomeScreen(const device::ContainerLayout& layout);

// The service's options for a device with the settings of `env`.
timelineservice::ServiceOptions homeServiceOptions(const device::ContainerLayout& layout,
                                                   const device::DeviceEnvironment& env);

// The background transfers pending at `at`, performed, their events delivered to `extension`
// at that moment of the device's time; the lines those runs printed.
std::vector<std::string> settleTransfersAt(const device::ContainerLayout& layout,
                                           timelineservice::WidgetExtension& extension,
                                           foundation::Date at);

// The timeline service takes the reload requests the host app just made, as the phone does
// soon after the app asks; nothing before the home screen was first looked at.
void takeReloadRequests(Device& device);

// The real time now (what a running device clock is anchored to).
foundation::Date realNow();

// Moves the device clock to `next` (showing `to`): the service catches up to the clock as it
// was, then does everything scheduled up to `to` in order. A device never looked at starts at
// `to`; a clock set back continues from there.
void moveDeviceClock(Device& device, timelineservice::TimelineService& home, foundation::Date to,
                     const device::DeviceClockSetting& next);

// The link a tap on the placed widget of `kind` opens now: at `point` (x, y in points) or the
// `link`-th (from 1) when `link` > 0; nothing where none is set. Throws CommandError when no
// such widget is placed.
std::optional<std::string> tapLink(const timelineservice::TimelineService& home,
                                   const std::string& kind, foundation::Date now,
                                   const std::vector<double>& point, int link);

}  // namespace simdevice
