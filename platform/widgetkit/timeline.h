// Timelines: what a timeline provider hands the timeline service. A timeline is a list of
// entries, each shown from its `date` on, and a reload policy that says when to ask again.
// Providers build these on the thread of the request; plain values, safe to copy and move
// between threads.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/date.h"
#include "foundation/json_fwd.h"

namespace widgetkit {

// When the service asks the provider for its next timeline: at or after a date, or only after
// a reload request.
class TimelineReloadPolicy {
 public:
  enum class Type { kAfter, kNever };

  static TimelineReloadPolicy after(foundation::Date date) { return {Type::kAfter, date}; }
  static TimelineReloadPolicy never() { return {Type::kNever, {}}; }

  Type type() const { return type_; }
  // The reload date; only meaningful for kAfter.
  foundation::Date date() const { return date_; }

  // {"type": "after", "date": ISO8601} or {"type": "never"}.
  foundation::Json toJson() const;

  bool operator==(const TimelineReloadPolicy&) const = default;

 private:
  TimelineReloadPolicy(Type type, foundation::Date date) : type_(type), date_(date) {}
  Type type_;
  foundation::Date date_;
};

// A timeline entry is any plain value with a `date` and a JSON form: a free function
// `toJson(const Entry&)` found next to the entry type (argument-dependent lookup), which writes
// the fields under their names in the code, an absent optional as null, enumerations by case
// name and dates as ISO 8601 UTC (see entryDateJson / optionalJson below). The JSON type is
// named, not converted to, so that declaring a timeline does not need nlohmann-json in full.
template <typename E>
concept TimelineEntry = std::copy_constructible<E> && requires(const E& e) {
  { e.date } -> std::convertible_to<foundation::Date>;
  requires std::same_as<decltype(toJson(e)), foundation::Json>;
};

template <TimelineEntry E>
struct Timeline {
  std::vector<E> entries;
  TimelineReloadPolicy policy = TimelineReloadPolicy::never();
};

// Helpers for an entry's toJson: a date as "2025-03-05T20:00:00Z", an absent optional as null.
foundation::Json entryDateJson(foundation::Date date);
using foundation::optionalJson;

}  // namespace widgetkit
