/*
 * Tests CheckinProvider with a fake store and a clock fixed at 2025-03-05T20:00:00Z, read through
 * a UTC calendar. storeUid rewrites the id under the contract's key in the contract's suite.
 * provider() builds a fresh provider over that same clock and store, so each request sees the
 * store as the last storeUid left it. The cases check three things: hasUidInUserDefaults, the
 * snapshot and the timeline agree on hasUid; the placeholder never opens the store; and a later
 * timeline picks up a newly stored id.
 */
#include "widgets/checkin/checkin_provider.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "foundation/calendar.h"
#include "foundation/clock.h"
#include "shared/widget_store_contract.h"
#include "support/dates.h"
#include "support/fake_user_defaults.h"
#include "widgets/common/has_uid_in_user_defaults.h"

namespace widgets {
namespace {

using foundation::PropertyListValue;
using shared::WidgetStoreContract;

class CheckinProviderTest : public ::testing::Test {
 protected:
  void storeUid(std::optional<PropertyListValue> value) {
    // Erasing first lets nullopt mean the key is absent, so no value from an earlier case is left
    // behind.
    auto& values = store_.suite(WidgetStoreContract::kSuiteName).values;
    values.erase(std::string(WidgetStoreContract::kUidKey));
    if (value) values.emplace(WidgetStoreContract::kUidKey, *value);
  }
  CheckinProvider provider() {
    return CheckinProvider(foundation::Calendar(foundation::TimeZone::utc(), clock_), store_);
  }

  foundation::FixedClock clock_{testsupport::at("2025-03-05T20:00:00Z")};
  testsupport::FakeSuiteOpener store_;
};

// Only a string of at least one character counts; nothing is trimmed.
TEST_F(CheckinProviderTest, HasUidOnlyForANonEmptyString) {
  static const struct {
    const char* name;
    std::optional<PropertyListValue> stored;
    bool failOpen;
    bool hasUid;
  } cases[] = {
      {"no id", std::nullopt, false, false},
      {"empty string", PropertyListValue::string(""), false, false},
      {"one blank", PropertyListValue::string(" "), false, true},
      {"an id", PropertyListValue::string("user-1"), false, true},
      {"bytes", PropertyListValue::data("user-1"), false, false},
      {"a number", PropertyListValue::integer(7), false, false},
      {"store cannot be opened", PropertyListValue::string("user-1"), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    storeUid(c.stored);
    // failOpen makes opening the suite fail, and that must count as no id even though a valid
    // string id is stored.
    store_.failOpen = c.failOpen;
    EXPECT_EQ(hasUidInUserDefaults(store_), c.hasUid);

    // Counts completions, so a callback that never runs cannot pass unnoticed.
    int calls = 0;
    provider().getSnapshot({}, [&](CheckinSimpleEntry entry) {
      ++calls;
      EXPECT_EQ(entry.hasUid, c.hasUid);
      EXPECT_EQ(entry.date, clock_.now());
    });
    provider().getTimeline({}, [&](ProviderTimeline<CheckinSimpleEntry> timeline) {
      ++calls;
      ASSERT_EQ(timeline.entries.size(), 1u);
      EXPECT_EQ(timeline.entries[0].hasUid, c.hasUid);
      EXPECT_EQ(timeline.entries[0].date, clock_.now());
      EXPECT_EQ(timeline.reloadAfter, std::nullopt);  // policy never
    });
    // The count is read right after both calls, so a completion that ran late, or twice, fails
    // here.
    EXPECT_EQ(calls, 2);  // each completion once, before the call returned
  }
}

TEST_F(CheckinProviderTest, PlaceholderNeverReadsTheStore) {
  storeUid(PropertyListValue::string("user-1"));
  const CheckinSimpleEntry entry = provider().placeholder();
  EXPECT_FALSE(entry.hasUid);
  EXPECT_EQ(entry.date, clock_.now());
  // openCalls counts suite openings on the fake. Zero proves the placeholder settles on hasUid
  // false without looking at the store.
  EXPECT_EQ(store_.openCalls, 0);
}

// Every request opens the store afresh: an id saved between two timelines shows in the second.
TEST_F(CheckinProviderTest, EachTimelineSeesTheLatestId) {
  // One provider serves both timelines, so an id read once at construction would show up as the
  // same answer twice.
  const CheckinProvider checkin = provider();
  bool first = true, second = false;
  checkin.getTimeline({}, [&](auto timeline) { first = timeline.entries[0].hasUid; });
  storeUid(PropertyListValue::string("user-1"));
  checkin.getTimeline({}, [&](auto timeline) { second = timeline.entries[0].hasUid; });
  EXPECT_FALSE(first);
  EXPECT_TRUE(second);
}

}  // namespace
}  // namespace widgets
