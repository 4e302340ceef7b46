/*
 * Checks the configuration intent's response codes and response type. Raw integers convert to a
 * code only from 0 through 6, and each converted code gives back its raw value through rawValue.
 * The seven codes are distinct and hash like their raw integers. A response starts at code 0 with
 * no user activity, and its code can be replaced after construction. Decoding from an
 * intents::Coder works for an archive naming its class and fails for one holding only an unrelated
 * key.
 */
#include "shared/configuration_intent.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace shared {
namespace {

TEST(ConfigurationIntentResponseCodes, OnlyZeroToSixConvert) {
  // Running from -2 to 8 goes two past each end, so values on both sides of the accepted range are
  // shown to be refused.
  for (int64_t raw = -2; raw <= 8; ++raw) {
    auto code = configurationIntentResponseCode(raw);
    EXPECT_EQ(code.has_value(), raw >= 0 && raw <= 6) << raw;
    if (code) {
      EXPECT_EQ(rawValue(*code), raw);
    }
  }
  // Collecting the codes in an unordered_set needs std::hash for the code type; a size of 7 shows
  // no two raw values became the same code.
  std::unordered_set<ConfigurationIntentResponseCode> seen;
  for (int64_t raw = 0; raw <= 6; ++raw) seen.insert(*configurationIntentResponseCode(raw));
  EXPECT_EQ(seen.size(), 7u);
  EXPECT_EQ(std::hash<ConfigurationIntentResponseCode>{}(*configurationIntentResponseCode(4)),
            std::hash<int64_t>{}(4));
}

TEST(ConfigurationIntentResponse, StartsAtZeroAndTakesCodeAndActivity) {
  ConfigurationIntentResponse plain;
  EXPECT_EQ(rawValue(plain.code()), 0);
  EXPECT_FALSE(plain.userActivity());

  intents::UserActivity activity{"NSUserActivityTypeBrowsingWeb", "https://calmora.app/x"};
  ConfigurationIntentResponse withCode(*configurationIntentResponseCode(4), activity);
  EXPECT_EQ(rawValue(withCode.code()), 4);
  EXPECT_EQ(withCode.userActivity(), activity);

  // std::nullopt gives a response without an activity, and setCode then changes only the code.
  ConfigurationIntentResponse withoutActivity(*configurationIntentResponseCode(5), std::nullopt);
  EXPECT_FALSE(withoutActivity.userActivity());
  withoutActivity.setCode(*configurationIntentResponseCode(6));
  EXPECT_EQ(rawValue(withoutActivity.code()), 6);
}

TEST(ConfigurationIntentArchives, DecodeOnlyWhatTheBaseCanDecode) {
  using foundation::PropertyListValue;
  intents::Coder archive({{"$class", PropertyListValue::string("ConfigurationIntent")}});
  intents::Coder notAnArchive({{"junk", PropertyListValue::integer(1)}});
  EXPECT_TRUE(ConfigurationIntent::decode(archive));
  EXPECT_FALSE(ConfigurationIntent::decode(notAnArchive));

  // This archive has no code entry, yet it decodes with code 0 and takes its activity type from
  // "userActivityType".
  intents::Coder response({{"$class", PropertyListValue::string("ConfigurationIntentResponse")},
                           {"userActivityType", PropertyListValue::string("t")}});
  auto decoded = ConfigurationIntentResponse::decode(response);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(rawValue(decoded->code()), 0);
  EXPECT_EQ(decoded->userActivity()->activityType, "t");
  EXPECT_FALSE(ConfigurationIntentResponse::decode(notAnArchive));
}

}  // namespace
}  // namespace shared
