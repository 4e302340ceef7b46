/*
 * Keeps one widget's reload times, oldest first, in a rolling 24-hour window. trySpend drops the
 * times that have left the window before it counts against the limit. spentAt and nextRoom only
 * read the list, so they stay correct without that pruning. The deferred count and the start of
 * the wait are kept apart from the spent times until a successful reload clears them. toJson and
 * fromJson round-trip all four members.
 */
#include "refresh_budget.h"

#include <algorithm>

#include "foundation/json.h"

namespace timelineservice {

using foundation::Date;
using foundation::Json;

// Erases the leading times at or before at minus 24 hours. Because it only removes a prefix, it
// relies on spent_ being oldest first, which fromJson restores by sorting.
void RefreshBudget::forgetBefore(Date at) {
  const Date windowStart = at.addingSeconds(-kBudgetWindowSeconds);
  spent_.erase(spent_.begin(),
               std::find_if(spent_.begin(), spent_.end(), [&](Date d) { return d > windowStart; }));
}

bool RefreshBudget::trySpend(Date at) {
  forgetBefore(at);
  // When the limit is reached, nothing is recorded and the caller decides whether to defer.
  if (static_cast<int>(spent_.size()) >= limit_) return false;
  spent_.push_back(at);
  return true;
}

void RefreshBudget::defer(Date at, int count) {
  // Only the first deferral after a clear sets the time, so deferredSince marks the oldest request
  // still waiting.
  if (deferred_ == 0) deferredSince_ = at;
  deferred_ += count;
}

void RefreshBudget::clearDeferred() {
  deferred_ = 0;
  deferredSince_.reset();
}

// A time exactly 24 hours before at is no longer counted, because the test is strictly after
// windowStart.
int RefreshBudget::spentAt(Date at) const {
  const Date windowStart = at.addingSeconds(-kBudgetWindowSeconds);
  return static_cast<int>(
      std::count_if(spent_.begin(), spent_.end(), [&](Date d) { return d > windowStart; }));
}

Date RefreshBudget::nextRoom(Date at) const {
  const int spent = spentAt(at);
  if (spent < limit_) return at;
  // The reload that must leave the window for one more to fit.
  const Date windowStart = at.addingSeconds(-kBudgetWindowSeconds);
  auto first = std::find_if(spent_.begin(), spent_.end(), [&](Date d) { return d > windowStart; });
  // Room needs spent - limit + 1 times to leave, and the last of them is at index spent - limit
  // among those in the window. Example: limit 2, with times at 01:00, 02:00 and 03:00; index 1
  // (02:00) must leave, so there is room at 02:00 the next day.
  const auto leaving = first + (spent - limit_);
  return std::max(at, leaving->addingSeconds(kBudgetWindowSeconds));
}

Json RefreshBudget::toJson() const {
  Json spent = Json::array();
  for (Date d : spent_) spent.push_back(foundation::iso8601(d));
  return Json{{"spent", spent},
              {"limit", limit_},
              {"deferred", deferred_},
              {"deferredSince",
               deferredSince_ ? Json(foundation::iso8601(*deferredSince_)) : Json(nullptr)}};
}

// Input that is not an object, and any member that is missing or has the wrong type, keeps its
// default. The limit is raised to at least 1 and the deferred count to at least 0. Spent entries
// that are not text or not a time are skipped.
RefreshBudget RefreshBudget::fromJson(const Json& json, int defaultLimit) {
  RefreshBudget budget(defaultLimit);
  if (!json.is_object()) return budget;
  if (auto limit = json.find("limit"); limit != json.end() && limit->is_number_integer()) {
    budget.limit_ = std::max(1, limit->get<int>());
  }
  for (const Json& d : json.value("spent", Json::array())) {
    if (!d.is_string()) continue;
    if (auto date = foundation::parseIso8601(d.get<std::string>())) budget.spent_.push_back(*date);
  }
  // Sorts the spent times so that forgetBefore and nextRoom can treat the list as oldest first,
  // whatever order the file had.
  std::sort(budget.spent_.begin(), budget.spent_.end());
  if (auto n = json.find("deferred"); n != json.end() && n->is_number_integer()) {
    budget.deferred_ = std::max(0, n->get<int>());
  }
  if (auto since = json.find("deferredSince"); since != json.end() && since->is_string()) {
    budget.deferredSince_ = foundation::parseIso8601(since->get<std::string>());
  }
  return budget;
}

}  // namespace timelineservice
