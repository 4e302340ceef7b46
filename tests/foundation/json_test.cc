/*
 * Tests the JSON layer: parseJson takes only an object or array at the top level and reports
 * failures in kJsonErrorDomain with a description; exactInteger separates whole numbers in int64
 * range from everything else; serializeJson writes compact text and fails on non-finite numbers
 * and bad UTF-8; describeJsonObject prints an object in bracketed dictionary form; and JsonBox
 * copies its tree like a value.
 */
#include "foundation/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace foundation {
namespace {

TEST(JsonReading, AcceptsOnlyObjectsAndArraysAtTheTop) {
  static const struct {
    const char* text;
    bool ok;
    const char* descriptionContains;
  } cases[] = {
      {R"({"count":7})", true, ""},
      {"[1,2]", true, ""},
      {" {} ", true, ""},
      {R"("just a string")", false, "did not start with array or object"},
      {"7", false, "did not start with array or object"},
      {"true", false, "did not start with array or object"},
      {"null", false, "did not start with array or object"},
      {"", false, "isn't in the correct format"},
      {"{", false, "isn't in the correct format"},
      {"{'a':1}", false, "isn't in the correct format"},
      {R"({"a":1} trailing)", false, "isn't in the correct format"},
      {R"({"timestamp":1e400})", false, "isn't in the correct format"},  // overflows a double
  };
  for (const auto& c : cases) {
    auto result = parseJson(c.text);
    EXPECT_EQ(result.ok(), c.ok) << c.text;
    // The description is only checked when parsing failed as expected, so a text accepted by
    // mistake is reported once, by the ok() check, and error() is never called on a success.
    if (!c.ok && !result.ok()) {
      EXPECT_NE(result.error().localizedDescription.find(c.descriptionContains), std::string::npos)
          << c.text << " -> " << result.error().localizedDescription;
      EXPECT_EQ(result.error().domain, kJsonErrorDomain);
    }
  }
}

TEST(JsonReading, KeepsIntegersAndFractionsApart) {
  static const struct {
    const char* member;
    std::optional<int64_t> integer;
  } cases[] = {
      {"7", 7},
      {"-3", -3},
      {"7.0", 7},
      {"7.5", std::nullopt},
      {"\"7\"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},  // one past the range
      {"1e300", std::nullopt},
  };
  // Each member is wrapped as {"v":...} because a bare number or string is refused at the top
  // level.
  for (const auto& c : cases) {
    auto json = parseJson(std::string("{\"v\":") + c.member + "}");
    ASSERT_TRUE(json.ok()) << c.member;
    // Per the cases, 7.0 counts because its value is whole; INT64_MAX is 9223372036854775807, so
    // one more is refused, and 1e300 is whole but out of range.
    EXPECT_EQ(exactInteger((*json)["v"]), c.integer) << c.member;
  }
}

TEST(JsonWriting, IsCompactAndWritesWholeFractionalNumbersAsIntegers) {
  Json record{{"count", 7}, {"timestamp", 1741204800.5}};
  // 1741204800.0 is written with no ".0", while a real fraction stays.
  EXPECT_EQ(*serializeJson(record), R"({"count":7,"timestamp":1741204800.5})");
  Json whole{{"timestamp", 1741204800.0}};
  EXPECT_EQ(*serializeJson(whole), R"({"timestamp":1741204800})");
  // Non-ASCII letters are written as they are; only the quotes and the newline are escaped.
  EXPECT_EQ(*serializeJson(Json{{"text", "Sé \"tú\"\n"}}), R"({"text":"Sé \"tú\"\n"})");
}

TEST(JsonWriting, RefusesNonFiniteNumbersWithADescription) {
  static const struct {
    double value;
    const char* named;
  } cases[] = {
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) {
    // The bad number sits in an array inside an object, so the refusal must reach nested values;
    // the message names it as NaN, inf or -inf.
    auto result = serializeJson(Json{{"nested", Json::array({1, c.value})}});
    ASSERT_FALSE(result.ok()) << c.named;
    EXPECT_EQ(result.error().localizedDescription,
              std::string("Invalid number value (") + c.named + ") in JSON write");
  }
}

TEST(JsonWriting, RefusesInvalidUtf8) {
  // serializeJson checks string bytes as UTF-8 and fails rather than writing them.
  auto result = serializeJson(Json{{"text", std::string("\xff\xfe")}});
  EXPECT_FALSE(result.ok());
}

TEST(JsonDescription, PrintsObjectsAsDictionariesPrintThemselves) {
  // The empty object prints as "[:]"; otherwise keys are quoted and joined to values by ": ",
  // entries by ", ".
  EXPECT_EQ(describeJsonObject(Json::object()), "[:]");
  EXPECT_EQ(describeJsonObject(Json{{"count", 7}, {"text", "hi"}}),
            R"(["count": 7, "text": "hi"])");
  // A value the caller gave is printed as it is, even one that JSON cannot carry.
  EXPECT_EQ(describeJsonObject(Json{{"count", 1}, {"timestamp", std::nan("")}}),
            R"(["count": 1, "timestamp": nan])");
  EXPECT_EQ(describeJsonObject(Json{{"t", -std::numeric_limits<double>::infinity()}}),
            R"(["t": -inf])");
}

// A box is a value: a copy or an assignment owns its own tree, so a layout dump or a served
// entry changed after copying leaves the original as it was.
TEST(JsonBox, CopiesOwnTheirValue) {
  // A box is reached with * and -> as a Json.
  JsonBox original = JsonBox::object();
  (*original)["count"] = 1;

  JsonBox copy = original;
  (*copy)["count"] = 2;
  JsonBox assigned;
  // A default-constructed box holds null.
  EXPECT_TRUE(assigned->is_null());
  assigned = original;
  (*assigned)["extra"] = true;

  EXPECT_EQ(*original, (Json{{"count", 1}}));
  EXPECT_EQ(*copy, (Json{{"count", 2}}));
  EXPECT_EQ(*assigned, (Json{{"count", 1}, {"extra", true}}));

  JsonBox moved = std::move(copy);
  EXPECT_EQ(*moved, (Json{{"count", 2}}));
  // Assigning a Json gives a moved-from box a value again.
  copy = Json::array();  // a moved-from box takes a value again
  EXPECT_EQ(*copy, Json::array());
  EXPECT_TRUE(JsonBox::object()->is_object());
}

}  // namespace
}  // namespace foundation
