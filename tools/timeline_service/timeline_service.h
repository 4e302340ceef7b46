// The device's widget timeline service: the home screen of placed widgets and everything that
// keeps them current. Each placed widget shows its placeholder until its first timeline, then
// the entry whose date has come. The service asks the extension for a new timeline when the
// policy's date is reached (`after`; `atEnd` after the last entry; never for `never`), on
// reload requests taken off the journal from its own position (by kind and for all), on a
// locale or appearance change, and after a background transfer's reload. Reloads spend the
// widget's refresh budget unless the host app was in the foreground. A failed run (a provider
// that broke its contract, a crash, a hang, the memory limit) leaves the widget showing what
// it showed, with the reason.
//
// The state lives in the device container (home.json and the archive of entry pictures), so
// each command continues where the last one left off: construct, work, save(). Used by
// simdevice's commands and by its live page; one thread at a time.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/device_environment.h"
#include "foundation/date.h"
#include "foundation/error.h"
#include "foundation/file_system.h"
#include "foundation/json_fwd.h"
#include "refresh_budget.h"
#include "widget_extension.h"

namespace timelineservice {

// An entry as the home screen keeps it: its fields, and its picture and layout once drawn.
struct ShownEntry {
  foundation::Date date;
  foundation::JsonBox fields;
  std::string png;     // empty: not drawn (an extension without drawing)
  std::string layout;  // the layout dump, which holds the links
};

// What the last run of the extension for a widget did.
struct RunRecord {
  foundation::Date at;
  std::string reason;
  std::vector<std::string> log;
  long peakDirtyKiB = 0;
  long peakResidentKiB = 0;
  double durationMs = 0;
  std::optional<std::string> failure;
  int process = 0;  // the extension process that ran it (its id); 0: none started
  foundation::Json toJson() const;
};

struct PlacedWidget {
  std::string kind;
  std::string family;  // "systemSmall", "systemMedium"
  std::optional<ShownEntry> placeholder;
  std::vector<ShownEntry> entries;  // the current timeline, by date
  foundation::JsonBox policy;       // the timeline's policy; null before the first timeline
  std::optional<foundation::Date> nextRefresh;
  RefreshBudget budget;
  std::optional<RunRecord> lastRun;
  std::optional<std::string> failure;  // why the widget shows an older entry or its placeholder
  int serial = 0;                      // names its pictures in the archive

  // The entry shown at `now`: the last whose date has come (the first before any has), else the
  // placeholder; nothing before the placeholder came.
  const ShownEntry* shownAt(foundation::Date now) const;
};

// A link of a shown entry: a `Link`'s destination with its frame, or the widget URL.
struct WidgetLink {
  std::string url;
  double x = 0, y = 0, width = 0, height = 0;  // points; the whole widget for the widget URL
  bool widgetURL = false;
};

// The widget's links in order (the Links of the layout, then the widget URL), and the one a tap
// at (x, y) opens: the topmost Link there, else the widget URL; nothing where none is set.
std::vector<WidgetLink> linksOf(const ShownEntry& entry);
std::optional<std::string> linkAt(const ShownEntry& entry, double x, double y);

struct ServiceOptions {
  device::ContainerLayout layout;
  std::string locale;      // the device's settings now; a change reloads every widget
  std::string appearance;  // "light", "dark"
  // The other settings pictures depend on (time zone, OS version, phone), in one text; a change
  // redraws every widget.
  std::string environment;
  double scale = 3;  // pixels per point of the pictures
  // Performs the background transfers pending at a moment and delivers their events to the
  // extension (whose reload requests the service then takes); gives the lines those runs
  // printed. Unset: no transfer service.
  std::function<std::vector<std::string>(foundation::Date at)> settleTransfers;
  // Where the home screen is written; nothing: the machine's own file system.
  foundation::FileSystem* files = nullptr;
};

// Everything home.json holds.
struct SavedHomeScreen {
  std::optional<foundation::Date> lookedAt;
  uint64_t journalPosition = 0;
  // The device's settings the widgets were last drawn with.
  std::string locale;
  std::string appearance;
  std::string environment;
  int budgetLimit = kDefaultRefreshBudget;
  int nextSerial = 1;
  std::optional<RunRecord> lastDelivery;  // the last run that took background transfer events
  foundation::JsonBox extensionProcesses;  // an array of records; null when the file had none
  std::vector<PlacedWidget> widgets;
};

class TimelineService {
 public:
  // Loads the home screen from the container; a missing one starts empty (see catchUp).
  TimelineService(ServiceOptions options, WidgetExtension& extension);

  // Why the container's home screen could not be read back (home.json damaged, cut short or
  // another program's): the error names the file and what is wrong. Such a service holds no
  // widgets and its save() refuses, so that the file is never replaced by a fresh home screen;
  // its owner reports the error instead of working with it.
  const std::optional<foundation::Error>& loadError() const { return loadError_; }

  const std::vector<PlacedWidget>& widgets() const { return state_.widgets; }
  // Whether the service ever looked at this device (a home screen is in the container).
  bool initialized() const { return initialized_; }
  // Whether the device's settings differ from those the widgets were last drawn with.
  bool settingsChanged() const {
    return state_.locale != options_.locale || state_.appearance != options_.appearance ||
           state_.environment != options_.environment;
  }
  // The clock was set back to `to`: the service continues from there, and a widget whose
  // timeline was made after `to` gets a new one made at `to` (reason "clock set back"), so that
  // none shows what lies ahead of the clock. Nothing when `to` is not before the last look.
  void rewindTo(foundation::Date to);
  // When the next policy date or deferred reload falls due; nothing when none waits.
  std::optional<foundation::Date> nextDueAt() const {
    auto due = nextDue();
    return due ? std::optional<foundation::Date>(due->at) : std::nullopt;
  }
  // The moment the service has caught up to; nothing before it first looked.
  std::optional<foundation::Date> lookedAt() const { return state_.lookedAt; }

  // Places a widget (`family` empty: its first) at `position` (end when past it), asking for
  // its placeholder and first timeline at `at`. Fails with a message for an unknown kind or a
  // family it does not support.
  std::optional<std::string> place(const std::string& kind, const std::string& family,
                                   size_t position, foundation::Date at);
  bool remove(const std::string& kind);  // the first of that kind
  bool move(const std::string& kind, size_t position);
  // The budget of every placed widget (and of those placed later).
  void setBudgetLimit(int limit);
  int budgetLimit() const { return state_.budgetLimit; }

  // Catches up to `now`: everything scheduled up to it in the order it falls due, then the
  // settings change and the reload requests made since the service last looked. The first
  // look at a device places every widget of the extension, unless `placeDefaults` is false.
  // After a long absence only the last two days are replayed.
  void catchUp(foundation::Date now, bool placeDefaults = true);
  // Everything scheduled after the last look up to `to`, in time order (a jump of the clock).
  void advanceTo(foundation::Date to);
  // Every widget asked for a new timeline at `at`, for `reason` (a new build of the extension
  // installed, as the phone reloads every widget of an app it installs).
  void reloadAll(foundation::Date at, const std::string& reason);

  // Writes the home screen to the container. On failure the one saved before stays, and the
  // error names the file. Refuses with loadError() when the saved one could not be read.
  foundation::Result<void> save() const;
  // The extension processes started for this home screen, newest last (kept in the container,
  // so that a later command shows what the device did).
  foundation::Json extensionProcesses() const;

  const PlacedWidget* find(const std::string& kind) const;
  // The last run of the extension that took background transfer events.
  const std::optional<RunRecord>& lastDelivery() const { return state_.lastDelivery; }
  // {"now", "widgets": [{"kind", "family", "entry", "policy", "nextRefresh", "budget",
  // "lastRun", "failure", "picture", "links", ...}], "budgetLimit", "lastDelivery"}
  foundation::Json toJson(foundation::Date now) const;
  // One line per widget, for people.
  std::vector<std::string> describe(foundation::Date now) const;

 private:
  foundation::FileSystem& files() const {
    return options_.files ? *options_.files : foundation::FileSystem::real();
  }
  struct Due {
    foundation::Date at;
    size_t index;
  };
  std::optional<Due> nextDue() const;
  void runDue(foundation::Date at);
  // Takes the reload requests written since the last look; false when there were none.
  bool takeReloads(foundation::Date at);
  // Until the journal is quiet: a reload may start a transfer whose events ask for another.
  void takeAllReloads(foundation::Date at);
  void settleTransfers(foundation::Date at);
  void noticeSettingsChange(foundation::Date at);
  void placeDefaultWidgets(foundation::Date at);
  // Asks the extension for the widget's timeline (and placeholder when it has none yet).
  void refresh(PlacedWidget& w, foundation::Date at, const std::string& reason,
               bool notifyLocaleChange = false);
  std::optional<foundation::Json> extensionList(foundation::Date at);
  void load();

  ServiceOptions options_;
  WidgetExtension& extension_;
  SavedHomeScreen state_;  // what home.json holds; extensionProcesses: as the container had them
  bool initialized_ = false;
  std::optional<foundation::Error> loadError_;
  std::optional<foundation::Date> jumpingTo_;  // during advanceTo: where the jump ends
};

// The reload journal's size now; the app commands note it before and after a foreground run.
uint64_t journalSize(const device::ContainerLayout& layout);
// Marks the journal's bytes [begin, end) as written while the host app was in the foreground.
void recordForegroundSpan(const device::ContainerLayout& layout, uint64_t begin, uint64_t end);

}  // namespace timelineservice
