/*
 * Tests the typed JSON form of property-list values and the base64 helpers. Every value kind,
 * including nested dictionaries and arrays, must come back equal after toTypedJson then
 * fromTypedJson. Typed objects with a missing or unknown type, or with a value that does not fit
 * the type, must be refused. base64Encode and base64Decode must round-trip byte strings of every
 * short length.
 */
#include "foundation/property_list.h"

#include <gtest/gtest.h>

#include "foundation/json.h"

namespace foundation {
namespace {

TEST(TypedJson, EveryTypeRoundTrips) {
  PropertyListDictionary nested{{"inner", PropertyListValue::integer(1)},
                                {"when", PropertyListValue::date(Date{1741204800.5})}};
  const PropertyListValue values[] = {
      PropertyListValue::string("hola"),
      PropertyListValue::data(std::string("\x00\xff{", 3)),
      PropertyListValue::date(Date{1741204800}),
      PropertyListValue::integer(-42),
      PropertyListValue::floating(2.5),
      PropertyListValue::boolean(true),
      PropertyListValue::dictionary(nested),
      PropertyListValue::array(
          {PropertyListValue::string("a"), PropertyListValue::dictionary(nested)}),
  };
  for (const auto& v : values) {
    auto back = fromTypedJson(toTypedJson(v));
    ASSERT_TRUE(back.ok()) << toTypedJson(v).dump();
    EXPECT_EQ(*back, v) << toTypedJson(v).dump();
  }
  // Fixes the wire form: a date becomes an object tagged "date" whose value is an ISO 8601 UTC
  // string.
  EXPECT_EQ(toTypedJson(PropertyListValue::date(Date{1741204800})).dump(),
            R"({"type":"date","value":"2025-03-05T20:00:00Z"})");
}

TEST(TypedJson, MalformedValuesAreRefused) {
  // Each case gets one part wrong: no type, an unknown type, a fractional integer, bad base64, an
  // unparseable date, or a badly typed value nested inside a dictionary.
  const char* cases[] = {
      R"({"value": "x"})",
      R"({"type": "blob", "value": "x"})",
      R"({"type": "integer", "value": 1.5})",
      R"({"type": "data", "base64": "***"})",
      R"({"type": "date", "value": "tomorrow"})",
      R"({"type": "dictionary", "value": {"a": {"type": "string", "value": 1}}})",
  };
  for (const char* c : cases) EXPECT_FALSE(fromTypedJson(Json::parse(c)).ok()) << c;
}

TEST(Base64, RoundTripsEveryLength) {
  std::string bytes;
  // Lengths 0 to 9 cover each remainder modulo 3, so no padding, one '=' and two '=' are all
  // exercised.
  for (int n = 0; n < 10; ++n) {
    EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes);
    bytes += static_cast<char>(n * 37);
  }
  EXPECT_EQ(base64Encode("{\"count\":7}"), "eyJjb3VudCI6N30=");
  // Three characters are not a whole four-character base64 group, so decoding fails.
  EXPECT_FALSE(base64Decode("abc"));
}

}  // namespace
}  // namespace foundation
