// The refresh budget of one placed widget: how many reloads the platform grants it over a
// rolling 24 hours. Reloads while the host app is in the foreground, on placement and on a
// settings change are free; every other reload (a policy date, a reload request from the
// background) spends one. A reload beyond the budget is deferred, counted, and made once the
// oldest spent reload leaves the window: never dropped. Plain value; one thread.
#pragma once

#include <optional>
#include <vector>

#include "foundation/date.h"
#include "foundation/json_fwd.h"

namespace timelineservice {

inline constexpr int kDefaultRefreshBudget = 50;
inline constexpr double kBudgetWindowSeconds = 24 * 60 * 60;

class RefreshBudget {
 public:
  explicit RefreshBudget(int limit = kDefaultRefreshBudget) : limit_(limit) {}

  // Spends one reload at `at` when the window has room; false when it has none.
  bool trySpend(foundation::Date at);
  // Records `count` requests that could not be honoured at `at`.
  void defer(foundation::Date at, int count);
  // The deferred requests were honoured by a reload: nothing waits any more.
  void clearDeferred();

  int limit() const { return limit_; }
  void setLimit(int limit) { limit_ = limit; }
  // Reloads spent in the 24 hours before `at`.
  int spentAt(foundation::Date at) const;
  int deferred() const { return deferred_; }
  std::optional<foundation::Date> deferredSince() const { return deferredSince_; }
  // When the window next has room for a reload at or after `at`.
  foundation::Date nextRoom(foundation::Date at) const;

  // {"spent": [T...], "limit": N, "deferred": N, "deferredSince": T|null}
  foundation::Json toJson() const;
  static RefreshBudget fromJson(const foundation::Json& json, int defaultLimit);

 private:
  void forgetBefore(foundation::Date at);

  int limit_;
  std::vector<foundation::Date> spent_;  // oldest first
  int deferred_ = 0;
  std::optional<foundation::Date> deferredSince_;
};

}  // namespace timelineservice
