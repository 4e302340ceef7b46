/*
 * Reads and writes the home screen's saved state, a JSON object kept in the container.
 * readHomeScreen loads the file and passes it to parseHomeScreen, which checks every member
 * through a JsonReader and builds widgets from their entries, policy, budget and last run; any
 * problem the reader records makes the whole file a corrupt-read error. homeScreenText writes the
 * same members under the same names, so its text reads back. Entry pictures and layouts are
 * accepted only as files directly inside the widget archive.
 */
#include "home_screen_file.h"

#include <cerrno>
#include <climits>
#include <filesystem>

#include "foundation/json.h"
#include "foundation/state_file.h"
#include "home_screen_json.h"

namespace timelineservice {
namespace {

using foundation::Date;
using foundation::Json;
using foundation::JsonReader;

constexpr const char* kErrorDomain = "TimelineServiceErrorDomain";
// Longer than any run of the extension lasts (a year); a larger figure is no run's duration.
constexpr double kLongestRunMs = 365.0 * 24 * 60 * 60 * 1000;
// More than a device counts (serials, deferred requests), with room left to count on.
constexpr int64_t kMostCounted = 1'000'000'000;

Json shownJson(const ShownEntry& e) {
  return Json{{"date", foundation::iso8601(e.date)},
              {"fields", *e.fields},
              {"png", e.png},
              {"layout", e.layout}};
}

// A picture or layout of the home screen lies in its archive: the device removes them when the
// entry goes, and shows and serves them, so a path from elsewhere is never taken.
bool inArchive(const std::string& path, const std::string& archive) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Both sides are made absolute and normalized so that "a/../b" and a trailing slash compare
  // alike; the parent with an appended separator must equal the archive exactly, so
  // "archive/x.png" passes but "archive/sub/x.png" and paths elsewhere do not.
  const fs::path file = fs::absolute(path, ec).lexically_normal();
  const fs::path folder = fs::absolute(archive + "/", ec).lexically_normal();
  return !ec && path.find('\0') == std::string::npos && file.has_filename() &&
         (file.parent_path() / "") == folder;
}

std::string archivedFile(JsonReader& json, std::string_view name, const std::string& archive) {
  std::string path = json.string(name);
  // An empty path means the entry has no file and is accepted. A path outside the archive is
  // recorded as a problem, which later fails the whole parse.
  if (!path.empty() && !inArchive(path, archive)) {
    json.fail(name, "a file outside the home screen's archive " + archive);
  }
  return path;
}

std::optional<ShownEntry> shownFrom(std::optional<JsonReader> json, const std::string& archive) {
  if (!json) return std::nullopt;
  ShownEntry e;
  json->require("date");
  // A missing or bad date is left to the reader to report; Date{} only fills the entry until
  // parseHomeScreen returns the error.
  e.date = json->date("date").value_or(Date{});
  if (const Json* fields = json->any("fields")) e.fields = *fields;
  e.png = archivedFile(*json, "png", archive);
  e.layout = archivedFile(*json, "layout", archive);
  return e;
}

std::optional<RunRecord> runFrom(std::optional<JsonReader> json) {
  if (!json) return std::nullopt;
  RunRecord r;
  json->require("at");
  r.at = json->date("at").value_or(Date{});
  r.reason = json->string("reason");
  r.log = json->strings("log");
  // Memory peaks and the duration default to 0 and may not be negative; the duration is capped at
  // a year, and the process number at INT_MAX so the cast to int cannot overflow.
  r.peakDirtyKiB = json->integer("peakDirtyMemoryKiB", 0, 0);
  r.peakResidentKiB = json->integer("peakResidentMemoryKiB", 0, 0);
  r.durationMs = json->number("durationMs", 0, 0, kLongestRunMs);
  r.failure = json->optionalString("failure");
  r.process = static_cast<int>(json->integer("process", 0, 0, INT_MAX));
  return r;
}

// The policy a timeline came with: {"type": "after", "date": T}, {"type": "atEnd"}, ...
Json policyFrom(JsonReader& widget) {
  // The policy's shape is checked, a type string and an optional date, but the JSON itself is kept
  // as written, so any other members pass through to homeScreenText unchanged; an absent policy
  // becomes null.
  if (auto policy = widget.object("policy")) {
    policy->require("type");
    policy->string("type");
    policy->date("date");
  }
  const Json* policy = widget.any("policy");
  return policy ? *policy : Json(nullptr);
}

RefreshBudget budgetFrom(JsonReader& widget, int budgetLimit) {
  auto budget = widget.object("budget");
  // A widget saved without a budget starts a fresh one with the screen's limit.
  if (!budget) return RefreshBudget(budgetLimit);
  // Each member is checked here (a limit of at least 1, a count of deferrals within range) before
  // fromJson reads the raw object.
  budget->integer("limit", budgetLimit, 1, INT_MAX);
  budget->dates("spent");
  budget->integer("deferred", 0, 0, kMostCounted);
  budget->date("deferredSince");
  // Checked above, so the budget reads it as it is.
  return RefreshBudget::fromJson(*widget.any("budget"), budgetLimit);
}

// The extension processes the device started, as ExtensionProcessRecord::toJson wrote them.
Json processesFrom(JsonReader& json) {
  // The records stay raw JSON; each one is only checked, and an absent list is kept as null.
  const Json* list = json.array("extensionProcesses");
  for (JsonReader& process : json.objects("extensionProcesses")) {
    process.require("id");
    process.integer("id", 0);
    process.date("startedAt");
    process.integer("requests", 0, 0);
    process.boolean("running", false);
    process.optionalString("endedBecause");
  }
  return list ? *list : Json(nullptr);
}

PlacedWidget widgetFrom(JsonReader& w, int budgetLimit, const std::string& archive) {
  PlacedWidget p;
  w.require("kind");
  p.kind = w.string("kind");
  // The ok() test keeps an empty kind from adding a second problem when reading the kind already
  // recorded one.
  if (w.ok() && p.kind.empty()) w.fail("kind", "empty");
  p.family = w.string("family");
  p.placeholder = shownFrom(w.object("placeholder"), archive);
  for (JsonReader& entry : w.objects("entries")) {
    if (auto shown = shownFrom(entry, archive)) p.entries.push_back(std::move(*shown));
  }
  p.policy = policyFrom(w);
  p.nextRefresh = w.date("nextRefresh");
  p.budget = budgetFrom(w, budgetLimit);
  p.lastRun = runFrom(w.object("lastRun"));
  p.failure = w.optionalString("failure");
  // Bounded by kMostCounted, so the cast to int always fits.
  p.serial = static_cast<int>(w.integer("serial", 0, 0, kMostCounted));
  return p;
}

}  // namespace

foundation::Result<SavedHomeScreen> parseHomeScreen(std::string_view text,
                                                    const std::string& archive) {
  auto parsed = foundation::parseStateObject(text);
  if (!parsed) return parsed.error();
  JsonReader json(*parsed);
  // Members every home screen has had: without them, the file is another program's.
  if (!json.has("widgets") && !json.has("journalPosition")) {
    return foundation::cocoaError::readCorrupt(
        "not a home screen (it has neither \"widgets\" nor \"journalPosition\")");
  }
  json.require("widgets");
  json.require("journalPosition");
  SavedHomeScreen screen;
  screen.lookedAt = json.date("lookedAt");
  screen.journalPosition = json.unsignedInteger("journalPosition", 0);
  screen.locale = json.string("locale");
  screen.appearance = json.string("appearance");
  screen.environment = json.string("environment");
  // The limit must be at least 1 and defaults to kDefaultRefreshBudget; each widget receives it,
  // so a widget without its own budget uses the screen's limit.
  screen.budgetLimit =
      static_cast<int>(json.integer("budgetLimit", kDefaultRefreshBudget, 1, INT_MAX));
  // Serials start at 1, so a missing member means none has been handed out.
  screen.nextSerial = static_cast<int>(json.integer("nextSerial", 1, 1, kMostCounted));
  screen.lastDelivery = runFrom(json.object("lastDelivery"));
  screen.extensionProcesses = processesFrom(json);
  for (JsonReader& w : json.objects("widgets")) {
    screen.widgets.push_back(widgetFrom(w, screen.budgetLimit, archive));
  }
  // Problems are collected while reading and reported only here, as one corrupt-read error.
  if (json.problem()) return foundation::cocoaError::readCorrupt(*json.problem());
  return screen;
}

foundation::Result<std::optional<SavedHomeScreen>> readHomeScreen(
    const device::ContainerLayout& layout) {
  const std::string path = layout.homeScreen();
  auto text = foundation::readStateFile(path);
  if (!text) return text.error();
  // A missing file is not an error: it gives an empty optional, meaning no home screen has been
  // saved yet.
  if (!*text) return std::optional<SavedHomeScreen>();
  auto screen = parseHomeScreen(**text, layout.widgetArchive());
  if (!screen) {
    // The parse error is wrapped with the file's path and advice to move the file away so a new
    // home screen can be made.
    return foundation::damagedStateFile("the home screen", path,
                                        screen.error().localizedDescription,
                                        "move it away for a new home screen");
  }
  return std::optional<SavedHomeScreen>(std::move(screen).value());
}

// Writes back every member parseHomeScreen reads, with absent optional values written as null.
std::string homeScreenText(const SavedHomeScreen& screen) {
  Json widgets = Json::array();
  for (const auto& w : screen.widgets) {
    Json entries = Json::array();
    for (const auto& e : w.entries) entries.push_back(shownJson(e));
    widgets.push_back(Json{
        {"kind", w.kind},
        {"family", w.family},
        {"placeholder", w.placeholder ? shownJson(*w.placeholder) : Json(nullptr)},
        {"entries", entries},
        {"policy", *w.policy},
        {"nextRefresh", dateJson(w.nextRefresh)},
        {"budget", w.budget.toJson()},
        {"lastRun", w.lastRun ? w.lastRun->toJson() : Json(nullptr)},
        {"failure", w.failure ? Json(*w.failure) : Json(nullptr)},
        {"serial", w.serial},
    });
  }
  Json state{{"lookedAt", dateJson(screen.lookedAt)},
             {"journalPosition", screen.journalPosition},
             {"locale", screen.locale},
             {"appearance", screen.appearance},
             {"environment", screen.environment},
             {"budgetLimit", screen.budgetLimit},
             {"nextSerial", screen.nextSerial},
             {"lastDelivery", screen.lastDelivery ? screen.lastDelivery->toJson() : Json(nullptr)},
             {"extensionProcesses", *screen.extensionProcesses},
             {"widgets", widgets}};
  // Two-space indentation and a final newline.
  return state.dump(2) + "\n";
}

}  // namespace timelineservice
