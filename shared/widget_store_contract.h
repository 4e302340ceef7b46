// The contract of the shared widget store, the one channel between the host app and the
// widget extension: the suite name, every key, and the widget kinds named in reload requests.
// Each component keeps the names it uses as constant properties of its own, initialised from
// these, so that no name is spelt twice. Constants only; safe everywhere.
#pragma once

#include <array>
#include <string_view>

namespace shared {

struct WidgetStoreContract {
  static constexpr std::string_view kSuiteName = "group.com.calmora.calmorapp.widgets";

  static constexpr std::string_view kUidKey = "sharedUid";
  static constexpr std::string_view kStreakDataKey = "streakData";
  static constexpr std::string_view kMoodsDataKey = "moodsDataKey";
  static constexpr std::string_view kAffirmationDataKey = "affirmationData";
  static constexpr std::string_view kAffirmationLastFetchTimeKey = "affirmationLastFetchTime";
  static constexpr std::string_view kAffirmationColorKey = "affirmationColor";
  static constexpr std::string_view kStreakImageIndexKey = "streakImageIndex";
  static constexpr std::string_view kStreakFailImageIndexKey = "streakFailImageIndex";
  static constexpr std::string_view kSuccessIndexLastUpdateDateKey = "successIndexLastUpdateDate";
  static constexpr std::string_view kFailIndexLastUpdateDateKey = "failIndexLastUpdateDate";

  // What clearAllWidgetData removes, in its order; the streak widget's bookkeeping survives.
  static constexpr std::array<std::string_view, 6> kClearedByHostApp = {
      kUidKey,
      kStreakDataKey,
      kMoodsDataKey,
      kAffirmationDataKey,
      kAffirmationColorKey,
      kAffirmationLastFetchTimeKey};
};

struct WidgetKinds {
  static constexpr std::string_view kCheckin = "Checkin";
  static constexpr std::string_view kStreak = "StreakWidget";
  static constexpr std::string_view kAffirmation = "AffirmationWidget";
  static constexpr std::string_view kBinnacle = "Binnacle";
  // The order in which the widget extension declares its widgets.
  static constexpr std::array<std::string_view, 4> kInBundleOrder = {kCheckin, kStreak,
                                                                     kAffirmation, kBinnacle};
};

}  // namespace shared
