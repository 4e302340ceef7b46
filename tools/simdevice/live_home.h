// The home screen that `simdevice serve` shows: the four widgets placed in their first family,
// a virtual device clock that can run at any speed, be frozen or jump, the device settings,
// and the host app's console. It drives the deliverables as the one-off commands do: each
// refresh starts the widget extension for a timeline and a picture of the current entry, each
// publish or tap runs the host app (`simdevice app call` / `app open`), and reload requests are
// taken off the journal afterwards. Widgets refresh when their policy date comes (in order of
// time when the clock jumps), on reload requests and on a change of settings; refreshes asked
// for in the background beyond a widget's daily budget are deferred and counted.
//
// Thread-safe: every operation takes the one lock, so the HTTP server's threads and the clock's
// ticking thread see the device one step at a time.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device.h"
#include "foundation/date.h"
#include "foundation/json.h"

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
  std::optional<Refusal> reload(const std::string& kind);

  // Moves a running clock on and does what has fallen due. Called by the ticking thread.
  void tick();

 private:
  struct Widget {
    std::string kind;
    std::string family;
    foundation::Json entries = foundation::Json::array();
    foundation::Json policy;
    foundation::Json entry;
    std::optional<foundation::Date> nextRefresh;
    std::string png;
    foundation::Json layout;
    int64_t version = 0;
    std::deque<double> budgetSpent;  // virtual times of budgeted refreshes, last 24 hours
    int deferred = 0;
    bool deferredPending = false;
    foundation::Json lastRun;
    std::string shownReason;  // why the widget shows its last entry or placeholder
  };

  enum class Why { kFirst, kPolicy, kReload, kBackgroundReload, kSettings, kDeferred };

  foundation::Date nowLocked() const;
  void setNowLocked(foundation::Date now);
  device::DeviceEnvironment environmentLocked() const;
  void refreshLocked(Widget& w, Why why);
  void drawLocked(Widget& w, const foundation::Json& renderEntry, foundation::Json& run);
  void catchUpLocked(foundation::Date target);
  void takeReloadsLocked(bool background);
  void consoleLocked(const std::string& kind, const std::string& text);
  std::optional<Refusal> runAppLocked(const std::vector<std::string>& args, const std::string& what,
                                      foundation::Json& result);
  Widget* find(const std::string& kind);

  std::mutex mu_;
  const Device& device_;
  device::DeviceEnvironment env_;
  foundation::Date anchorVirtual_;
  std::chrono::steady_clock::time_point anchorReal_;
  bool running_ = false;
  double speed_ = 1;
  std::vector<Widget> widgets_;
  std::deque<foundation::Json> console_;
  int64_t consoleSeq_ = 0;
  int64_t version_ = 0;
  int budgetLimit_ = 40;
};

}  // namespace simdevice
