/*
 * Checks how widget store records encode to JSON, which JSON values count as string objects, and
 * the list of keys the host app clears. That list runs from "sharedUid" to
 * "affirmationLastFetchTime" and leaves both streak bookkeeping keys alone.
 */
#include "shared/records.h"

#include <gtest/gtest.h>

#include "foundation/json.h"
#include "shared/widget_store_contract.h"

namespace shared {
namespace {

TEST(StoreRecords, EncodeCompactly) {
  // Keys are written in alphabetical order with no spaces, so "color" comes before "text", and the
  // timestamp keeps its half second.
  EXPECT_EQ(*foundation::serializeJson(encodeStreakRecord(7, 1741204800.5)),
            R"({"count":7,"timestamp":1741204800.5})");
  EXPECT_EQ(*foundation::serializeJson(encodeAffirmationRecord("Soy capaz", "gold")),
            R"({"color":"gold","text":"Soy capaz"})");
  EXPECT_EQ(*foundation::serializeJson(encodeMoodMap({})), "{}");
}

TEST(StoreRecords, StringObjectsAcceptOnlyStringValues) {
  static const struct {
    const char* json;
    bool accepted;
  } cases[] = {
      {R"({"2025-03-05":"well","2025-03-04":"bad"})", true},
      {R"({})", true},
      {R"({"text":"hi","color":7})", false},
      {R"({"text":null})", false},
      {R"({"text":["a"]})", false},
      {R"({"text":{"a":"b"}})", false},
      {R"(["well"])", false},
  };
  // A single non-string value rejects the whole object, and so does an array at the top; an empty
  // object is accepted.
  for (const auto& c : cases) {
    EXPECT_EQ(stringObject(foundation::Json::parse(c.json)).has_value(), c.accepted) << c.json;
  }
}

TEST(StoreContract, ClearedKeysKeepTheStreakBookkeeping) {
  for (auto key : WidgetStoreContract::kClearedByHostApp) {
    EXPECT_NE(key, WidgetStoreContract::kStreakImageIndexKey);
    EXPECT_NE(key, WidgetStoreContract::kSuccessIndexLastUpdateDateKey);
  }
  EXPECT_EQ(WidgetStoreContract::kClearedByHostApp.front(), "sharedUid");
  EXPECT_EQ(WidgetStoreContract::kClearedByHostApp.back(), "affirmationLastFetchTime");
}

}  // namespace
}  // namespace shared
