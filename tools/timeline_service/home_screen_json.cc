// The home screen as JSON and as text: the result of `home --out` and the page's state
// (TimelineService::toJson), one line per widget for people (describe), and a run of the
// extension as both show it (RunRecord::toJson).
#include "home_screen_json.h"

#include <cmath>
#include <cstdio>

#include "foundation/json.h"
#include "timeline_service.h"

namespace timelineservice {
namespace {

using foundation::Date;
using foundation::Json;

// Formats a time with foundation::iso8601; every time in these views and in a RunRecord goes
// through here.
std::string iso(Date d) { return foundation::iso8601(d); }

}  // namespace

// A missing time is written as JSON null rather than left out, so readers always find the member.
Json dateJson(const std::optional<Date>& date) { return date ? Json(iso(*date)) : Json(nullptr); }

std::optional<Date> dateMember(const Json& json, const char* name) {
  auto it = json.find(name);
  if (it == json.end() || !it->is_string()) return std::nullopt;
  // Text that parseIso8601 cannot read gives nothing, the same as a missing member.
  return foundation::parseIso8601(it->get<std::string>());
}

// Rounds durationMs to one decimal: 12.345 becomes 123.45, then 123, then 12.3. A failure of none
// and a process of 0 are both written as null.
Json RunRecord::toJson() const {
  return Json{{"at", iso(at)},
              {"reason", reason},
              {"log", log},
              {"peakDirtyMemoryKiB", peakDirtyKiB},
              {"peakResidentMemoryKiB", peakResidentKiB},
              {"durationMs", std::round(durationMs * 10) / 10},
              {"failure", failure ? Json(*failure) : Json(nullptr)},
              {"process", process ? Json(process) : Json(nullptr)}};
}

// Each widget's links are read from its shown entry's layout file on every call. Its budget is
// reported as spentAt(now), so reloads that have left the 24-hour window are not counted. The
// "extensionProcesses" member merges the saved records with the running ones.
Json TimelineService::toJson(Date now) const {
  Json widgets = Json::array();
  for (const auto& w : state_.widgets) {
    const ShownEntry* shown = w.shownAt(now);
    Json links = Json::array();
    if (shown) {
      for (const auto& l : linksOf(*shown)) links.push_back(l.url);
    }
    Json budget = w.budget.toJson();
    widgets.push_back(Json{
        {"kind", w.kind},
        {"family", w.family},
        {"entry", shown && !w.entries.empty() ? *shown->fields : Json(nullptr)},
        {"placeholder", w.entries.empty() && shown ? *shown->fields : Json(nullptr)},
        {"policy", *w.policy},
        {"nextRefresh", dateJson(w.nextRefresh)},
        {"budget", Json{{"spent", w.budget.spentAt(now)},
                        {"limit", w.budget.limit()},
                        {"deferred", w.budget.deferred()},
                        {"deferredSince", dateJson(w.budget.deferredSince())}}},
        {"lastRun", w.lastRun ? w.lastRun->toJson() : Json(nullptr)},
        {"failure", w.failure ? Json(*w.failure) : Json(nullptr)},
        {"picture", shown && !shown->png.empty() ? Json(shown->png) : Json(nullptr)},
        {"links", links},
    });
  }
  return Json{{"now", iso(now)},
              {"budgetLimit", state_.budgetLimit},
              {"extensionProcesses", extensionProcesses()},
              {"lastDelivery", state_.lastDelivery ? state_.lastDelivery->toJson() : Json(nullptr)},
              {"widgets", widgets}};
}

// Builds one line per widget, numbered from 1, for example "1. clock (systemSmall): entry of
// <time>; next refresh none; budget 3/50". A widget with a failure gets a second, indented line.
std::vector<std::string> TimelineService::describe(Date now) const {
  std::vector<std::string> lines;
  for (size_t i = 0; i < state_.widgets.size(); ++i) {
    const PlacedWidget& w = state_.widgets[i];
    const ShownEntry* shown = w.shownAt(now);
    std::string line = std::to_string(i + 1) + ". " + w.kind + " (" + w.family + "): ";
    // Nothing shown means neither a timeline nor a placeholder has arrived yet.
    if (!shown) {
      line += "nothing yet";
    } else if (w.entries.empty()) {
      line += "placeholder";
    } else {
      line += "entry of " + iso(shown->date);
    }
    line += "; next refresh " + (w.nextRefresh ? iso(*w.nextRefresh) : std::string("none"));
    line += "; budget " + std::to_string(w.budget.spentAt(now)) + "/" +
            std::to_string(w.budget.limit());
    // The deferral part appears only while requests wait for the budget.
    if (w.budget.deferred() > 0) {
      line += ", " + std::to_string(w.budget.deferred()) + " deferred since " +
              iso(*w.budget.deferredSince());
    }
    if (w.lastRun) {
      // The sizes are in KiB, so they are divided by 1024 to give MB (51200 KiB prints as 50.0
      // MB). snprintf cuts the text to fit the 96-byte buffer.
      char memory[96];
      std::snprintf(memory, sizeof memory, "%.1f MB dirty, %.1f MB resident, %.0f ms",
                    w.lastRun->peakDirtyKiB / 1024.0, w.lastRun->peakResidentKiB / 1024.0,
                    w.lastRun->durationMs);
      line += "; last run " + iso(w.lastRun->at) + " (" + w.lastRun->reason + "): " + memory;
    }
    lines.push_back(line);
    if (w.failure) lines.push_back("   " + *w.failure);
  }
  return lines;
}

}  // namespace timelineservice
