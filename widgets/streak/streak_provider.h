// StreakProvider: the streak widget's decisions. From the streak record that the host app
// stores, the clock and the device calendar it picks one of four display states, rotates the
// success and fail pictures at most once per calendar day, and asks to be refreshed at the next
// two-hour slot boundary.
//
// Everything it touches is handed in (calendar with its clock, store opener, log sink), so it
// runs and is tested without the widget platform; the platform adapter in streak_widget.h
// forwards the timeline service's requests here. It keeps no state between calls and takes no
// lock: the service may call it from any thread, and the store's per-operation safety is relied
// on. Every call completes before it returns.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/calendar.h"
#include "foundation/date.h"
#include "foundation/log.h"
#include "foundation/user_defaults.h"
#include "widgets/streak/streak_entry.h"

namespace widgets {

// The store names the provider works with; the widget declaration fixes them.
struct StreakStoreKeys {
  std::string userDefaultsSuiteName;
  std::string streakDataKey;
  std::string successImageIndexKey;
  std::string failImageIndexKey;
  std::string successIndexLastUpdateDateKey;
  std::string failIndexLastUpdateDateKey;
};

// One timeline: its entries, and the moment from which the service should ask for the next.
struct StreakTimeline {
  std::vector<StreakEntry> entries;
  foundation::Date reloadAfter;
};

class StreakProvider {
 public:
  // `store` and `log` must outlive the provider; `calendar` carries the clock and the zone.
  StreakProvider(StreakStoreKeys keys, foundation::Calendar calendar,
                 foundation::SuiteOpener& store, foundation::LogSink& log);

  const std::string userDefaultsSuiteName;
  const std::string streakDataKey;
  const std::string successImageIndexKey;
  const std::string failImageIndexKey;
  const std::string successIndexLastUpdateDateKey;
  const std::string failIndexLastUpdateDateKey;

  // The fixed gallery entry; touches neither the store nor the log.
  StreakEntry placeholder() const;
  // A fixed ten-day streak at the current time of day; never reads the store.
  void getSnapshot(const std::function<void(StreakEntry)>& completion) const;
  // One entry for now and a reload at the next slot boundary; may advance the picture indices.
  void getTimeline(const std::function<void(StreakTimeline)>& completion) const;

  // The steps the timeline is made of, open to tests.
  struct StreakData {
    int64_t count = 0;
    std::optional<foundation::Date> lastStreakDate;
  };
  StreakData loadStreakData() const;
  std::optional<foundation::Date> readIndexUpdateDate(std::string_view key) const;
  std::string timeOfDayBackground() const;
  std::string timeOfDayTextKey() const;
  foundation::Date nextUpdateDate(foundation::Date now) const;

 private:
  // One of the two picture rotations (success, fail): where its index and the day of its last
  // advance live, how many pictures it has, and how its log lines begin.
  struct PictureRotation {
    std::string_view indexKey;
    std::string_view dateKey;
    int64_t pictureCount;
    std::string_view logLead;
  };
  // The index to show today: the stored one when it already advanced today, else the next one,
  // stored with today's date.
  int64_t rotatedPicture(const PictureRotation& rotation, int64_t storedIndex,
                         const std::optional<foundation::Date>& advancedOn,
                         foundation::Date now) const;
  void writeInteger(std::string_view key, int64_t value) const;
  void writeDate(std::string_view key, foundation::Date value) const;
  void log(std::string_view line) const;

  foundation::Calendar calendar_;
  foundation::SuiteOpener& store_;
  foundation::LogSink& log_;
};

}  // namespace widgets
