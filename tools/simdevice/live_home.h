// The home screen that `simdevice serve` shows: the device's timeline service (the home screen
// of the container, as `simdevice home` shows it) under a virtual clock that can run at any
// speed, be frozen or jump, the device settings, and the host app's console. Each publish or
// tap runs the host app (`simdevice app call` / `app open`); the service then takes the
// reload requests off the journal, runs what falls due in order of time as the clock moves,
// settles background transfers, spends and defers the refresh budget and keeps the widgets'
// state in the container, so that the commands continue from where the page left off.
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

#include "device.h"
#include "foundation/date.h"
#include "foundation/json.h"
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
  // version, phone); the clock starts frozen at the device's current time.
  explicit LiveHome(const Device& device);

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
  // {"what": "uid" | "streak" | "affirmation" | "moods" | "signOut", ...values}
  std::optional<Refusal> publish(const foundation::Json& request, foundation::Json& result);
  // {"method": M, "args": [JSON values]}: any WidgetDataManager method.
  std::optional<Refusal> call(const foundation::Json& request, foundation::Json& result);
  // A reload request for one widget, as the app in the foreground makes it.
  std::optional<Refusal> reload(const std::string& kind);

  // Moves a running clock on and does what has fallen due. Called by the ticking thread.
  void tick();

 private:
  foundation::Date nowLocked() const;
  void setNowLocked(foundation::Date now);
  // A new timeline service with the settings of env_ (the old one saved first).
  void rebuildServiceLocked();
  // The service catches up to `now` and its state is saved.
  void catchUpLocked(foundation::Date now);
  void saveLocked();
  void consoleLocked(const std::string& kind, const std::string& text);
  std::optional<Refusal> runAppLocked(const std::vector<std::string>& args, const std::string& what,
                                      foundation::Json& result);

  std::mutex mu_;
  const Device& device_;
  device::DeviceEnvironment env_;
  foundation::Date anchorVirtual_;
  std::chrono::steady_clock::time_point anchorReal_;
  bool running_ = false;
  double speed_ = 1;
  std::deque<foundation::Json> console_;
  int64_t consoleSeq_ = 0;
  int64_t version_ = 0;
  uint64_t journalSeen_ = 0;  // the journal's size when the service last looked
  std::unique_ptr<timelineservice::ProcessExtension> extension_;
  std::unique_ptr<timelineservice::TimelineService> service_;
};

}  // namespace simdevice
