// The device that `simdevice serve` runs: the device's timeline service (the home screen of the
// container, as `simdevice home` shows it) under the device clock (kept in the container, run
// at any speed, frozen or moved), the device settings, extension processes kept as the
// lifetime setting says, and the host app kept running between events, with its console. A
// publish, call or tap goes to the running app; the service then takes the reload requests off
// the journal (the app's, and those other commands wrote), runs what falls due in order of
// time as the clock moves, settles background transfers, spends and defers the refresh budget
// and keeps the widgets' state in the container, so that the commands continue from where the
// page left off and a restarted page continues from the saved clock.
//
// Thread-safe: every operation takes the one lock, so the HTTP server's threads and the clock's
// ticking thread see the device one step at a time.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app_session.h"
#include "device.h"
#include "foundation/date.h"
#include "foundation/json.h"
#include "publish_actions.h"
#include "timeline_service/timeline_service.h"

namespace simdevice {

// A request the device refuses: the HTTP status (4xx) and what was wrong. Nothing changed.
struct Refusal {
  int status = 400;
  std::string message;
};

class LiveHome {
 public:
  // Boots from the device's global options (container, clock, zone, locale, appearance, OS
  // version, phone) and the clock the container keeps; a device on real time starts frozen at
  // the real time.
  explicit LiveHome(Device& device);
  ~LiveHome();

  // Places the widgets and gives each its first timeline.
  void start();

  foundation::Json state();
  std::optional<std::string> picture(const std::string& kind);

  // {"action": "run", "speed": X} | {"action": "freeze"} | {"action": "set", "time": ISO} |
  // {"action": "advance", "by": "90s" | "15m" | "2h" | "1d"}
  std::optional<Refusal> time(const foundation::Json& request);
  // Any of {"timeZone", "locale", "appearance", "osVersion", "device"}.
  std::optional<Refusal> settings(const foundation::Json& request);
  // {"kind": K, "x": X, "y": Y} in points within the widget; the link opened, or null.
  std::optional<Refusal> tap(const foundation::Json& request, foundation::Json& result);
  // {"what": ID, FIELD: VALUE, ...}: a press of one of the product's publish buttons
  // (publish_actions.h), as the state's "publishActions" lists them.
  std::optional<Refusal> publish(const foundation::Json& request, foundation::Json& result);
  // {"method": M, "args": [JSON values]}: any method of the app's module. From the command line
  // (never from the page) also {"expressions": [script expressions]} and "background": true.
  std::optional<Refusal> call(const foundation::Json& request, foundation::Json& result,
                              bool fromCommandLine = false);
  // {"verb": "open" | "continue" | "launch", "url": URL (optional for launch)}: an event for the
  // running app, as `simdevice app` sends it.
  std::optional<Refusal> appEvent(const foundation::Json& request, foundation::Json& result);
  // A reload request for one widget, as the app in the foreground makes it.
  std::optional<Refusal> reload(const std::string& kind);

  // Moves a running clock on and does what has fallen due. Called by the ticking thread.
  void tick();

  // A request of another simdevice command on this device's container (container_owner.h):
  // {"op": "call" | "appEvent" | "time" | "tap", ...the members of the matching request}.
  foundation::Json commandRequest(const foundation::Json& request);

 private:
  foundation::Date nowLocked() const;
  // The device clock set to `next`, showing `to`: what falls due in between happens in order.
  void moveClockLocked(foundation::Date to, const device::DeviceClockSetting& next);
  // A new timeline service with the settings of env_ (the old one saved first).
  void rebuildServiceLocked();
  // The service catches up to `now` and its state is saved.
  void catchUpLocked(foundation::Date now);
  void saveLocked();
  void consoleLocked(const std::string& kind, const std::string& text);
  // A rebuilt or reinstalled extension, or a changed script of the app, taken up at once.
  void noticeNewBuildsLocked(foundation::Date now);
  // An event for the running app: the service is up to date before it, what the app printed
  // goes to the console, and the service takes its reload requests after. A request the app
  // refused is a 400, an app that failed it a 502; both are in the console too.
  template <typename Event>
  std::optional<Refusal> appEventLocked(const std::string& what, Event event,
                                        foundation::Json& result);

  std::mutex mu_;
  Device& device_;
  device::DeviceEnvironment env_;
  std::deque<foundation::Json> console_;
  std::vector<std::string> appLines_;  // what the app printed, until it goes to the console
  AppHost app_{device_, &appLines_};
  int64_t consoleSeq_ = 0;
  int64_t version_ = 0;
  uint64_t journalSeen_ = 0;  // the journal's size when the service last looked
  std::unique_ptr<timelineservice::ProcessExtension> extension_;
  std::unique_ptr<timelineservice::TimelineService> service_;
  const PublishActions publishActions_;
};

}  // namespace simdevice
