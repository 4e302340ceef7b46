// The refresh budget: a rolling 24-hour window, deferral when full, and when room comes back.
#include "timeline_service/refresh_budget.h"

#include <gtest/gtest.h>

#include "foundation/json.h"

namespace timelineservice {
namespace {

using foundation::Date;

constexpr double kSecondsPerHour = 3600;

// With a limit of 3, the spends at 0h, 1h and 2h fill the window and the one at 3h is refused.
// Room comes back at start + 24h, when the first spend leaves; one second earlier there is still
// none. At 24h the window holds the 1h, 2h and 24h spends, which makes 3.
TEST(RefreshBudgetTest, SpendsUpToTheLimitThenDefersUntilTheOldestLeavesTheWindow) {
  RefreshBudget budget(3);
  const Date start{1'741'000'000};
  EXPECT_TRUE(budget.trySpend(start));
  EXPECT_TRUE(budget.trySpend(start.addingSeconds(1 * kSecondsPerHour)));
  EXPECT_TRUE(budget.trySpend(start.addingSeconds(2 * kSecondsPerHour)));
  EXPECT_FALSE(budget.trySpend(start.addingSeconds(3 * kSecondsPerHour)));
  budget.defer(start.addingSeconds(3 * kSecondsPerHour), 2);
  EXPECT_EQ(budget.deferred(), 2);
  EXPECT_EQ(budget.nextRoom(start.addingSeconds(3 * kSecondsPerHour)),
            start.addingSeconds(24 * kSecondsPerHour));
  // Just before the first reload leaves the window there is still no room.
  EXPECT_FALSE(budget.trySpend(start.addingSeconds(24 * kSecondsPerHour - 1)));
  EXPECT_TRUE(budget.trySpend(start.addingSeconds(24 * kSecondsPerHour)));
  EXPECT_EQ(budget.spentAt(start.addingSeconds(24 * kSecondsPerHour)), 3);
}

TEST(RefreshBudgetTest, SurvivesItsJsonForm) {
  RefreshBudget budget(2);
  const Date start{1'741'000'000};
  budget.trySpend(start);
  budget.trySpend(start.addingSeconds(kSecondsPerHour));
  budget.defer(start.addingSeconds(2 * kSecondsPerHour), 5);
  // `kDefaultRefreshBudget` is only a fallback: the stored limit of 2 comes back, along with the 5
  // deferred requests and the time they were deferred.
  RefreshBudget again = RefreshBudget::fromJson(budget.toJson(), kDefaultRefreshBudget);
  EXPECT_EQ(again.limit(), 2);
  EXPECT_EQ(again.deferred(), 5);
  EXPECT_EQ(again.deferredSince(), start.addingSeconds(2 * kSecondsPerHour));
  EXPECT_EQ(again.nextRoom(start.addingSeconds(2 * kSecondsPerHour)),
            start.addingSeconds(24 * kSecondsPerHour));
}

}  // namespace
}  // namespace timelineservice
