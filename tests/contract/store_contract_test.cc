/*
 * Checks that each copy of the shared store names and widget kinds equals the constant in
 * WidgetStoreContract or WidgetKinds. The copies live in the host app's data manager, the streak
 * widget's keys, the mood diary provider and the widget types. Each side is built over fakes: a
 * fake suite opener, a recording widget center, a memory log and, for the provider, a fixed clock.
 * Every string has its own EXPECT, so a failure names the exact key that differs.
 */
#include <gtest/gtest.h>

#include "app/widget_data_manager.h"
#include "foundation/clock.h"
#include "shared/widget_store_contract.h"
#include "support/fake_user_defaults.h"
#include "widgetkit/widget_center.h"
#include "widgets/binnacle/binnacle_provider.h"
#include "widgets/binnacle/binnacle_widget.h"
#include "widgets/checkin/checkin_widget.h"
#include "widgets/streak/streak_widget.h"

namespace {

using shared::WidgetKinds;
using shared::WidgetStoreContract;

TEST(StoreContract, TheHostAppsCopiesMatchTheContract) {
  testsupport::FakeSuiteOpener store;
  widgetkit::RecordingWidgetCenter center;
  foundation::MemoryLogSink log;
  calmora::WidgetDataManager module(store, center, log);
  // copy refers to a member of module, which outlives the loop, so the references stay valid while
  // they are compared.
  const struct {
    const std::string& copy;
    std::string_view reference;
  } cases[] = {
      {module.userDefaultsSuiteName, WidgetStoreContract::kSuiteName},
      {module.streakWidgetKind, WidgetKinds::kStreak},
      {module.affirmationWidgetKind, WidgetKinds::kAffirmation},
      {module.binnacleWidgetKind, WidgetKinds::kBinnacle},
      {module.userDefaultsUidKey, WidgetStoreContract::kUidKey},
      {module.userDefaultsMoodsDataKey, WidgetStoreContract::kMoodsDataKey},
      {module.userDefaultsStreakDataKey, WidgetStoreContract::kStreakDataKey},
      {module.userDefaultsAffirmationDataKey, WidgetStoreContract::kAffirmationDataKey},
      {module.userDefaultsAffirmationColorKey, WidgetStoreContract::kAffirmationColorKey},
      {module.userDefaultsAffirmationLastFetchTimeKey,
       WidgetStoreContract::kAffirmationLastFetchTimeKey},
  };
  // std::string against std::string_view compares characters, not addresses.
  for (const auto& c : cases) EXPECT_EQ(c.copy, c.reference);
}

TEST(StoreContract, TheStreakWidgetsCopiesMatchTheContract) {
  const widgets::StreakStoreKeys keys = widgets::Streak::providerKeys();
  EXPECT_EQ(keys.userDefaultsSuiteName, WidgetStoreContract::kSuiteName);
  EXPECT_EQ(keys.streakDataKey, WidgetStoreContract::kStreakDataKey);
  // The streak's success index key matches the contract's plain image index key, while the fail
  // key keeps its own name.
  EXPECT_EQ(keys.successImageIndexKey, WidgetStoreContract::kStreakImageIndexKey);
  EXPECT_EQ(keys.failImageIndexKey, WidgetStoreContract::kStreakFailImageIndexKey);
  EXPECT_EQ(keys.successIndexLastUpdateDateKey,
            WidgetStoreContract::kSuccessIndexLastUpdateDateKey);
  EXPECT_EQ(keys.failIndexLastUpdateDateKey, WidgetStoreContract::kFailIndexLastUpdateDateKey);
  EXPECT_EQ(widgets::Streak().kind, WidgetKinds::kStreak);
}

TEST(StoreContract, TheMoodDiaryAndCheckinCopiesMatchTheContract) {
  // A default Date is enough: the provider is only built and its stored names read, never asked
  // for entries.
  foundation::FixedClock clock(foundation::Date{});
  testsupport::FakeSuiteOpener store;
  foundation::MemoryLogSink log;
  const widgets::BinnacleProvider provider(foundation::Calendar(foundation::TimeZone::utc(), clock),
                                           foundation::Locale::named("es"), store, log,
                                           [](std::string_view key) { return std::string(key); });
  EXPECT_EQ(provider.userDefaultsSuiteName, WidgetStoreContract::kSuiteName);
  EXPECT_EQ(provider.moodsDataKey, WidgetStoreContract::kMoodsDataKey);
  EXPECT_EQ(widgets::Binnacle().kind, WidgetKinds::kBinnacle);
  EXPECT_EQ(widgets::Checkin().kind, WidgetKinds::kCheckin);
}

}  // namespace
