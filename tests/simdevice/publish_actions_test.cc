// The live page's publish buttons as the device reads them from a product's table: a press
// becomes the call its template says at the device's time and in its zone, a press of the
// wrong shape is refused with what was wrong, and a table the device cannot read is refused
// before any page shows it.
#include "publish_actions.h"

#include <gtest/gtest.h>

namespace {

using foundation::Json;
using simdevice::PublishActions;

// A product of our own: every kind of field and placeholder.
constexpr const char* kTable = R"json([
  {"id": "hello", "label": "Say hello", "method": "greet", "args": ["{name}", "{times}"],
   "fields": {"name": {"type": "string", "default": "world"},
              "times": {"type": "integer", "default": 2}}},
  {"id": "diary", "label": "Write the diary", "method": "write",
   "args": [{"{today}": "{name}", "{today-1}": "yesterday", "plain": ["{today-2}"]}, "{now}"],
   "fields": {"name": {"type": "string", "default": "today"}}},
  {"id": "bye", "label": "Leave", "method": "leave", "args": []}
])json";

// Dereferences the parse result without a check, so every literal passed in must be a valid ISO
// 8601 time. The offset in the literal fixes the instant, while the zone each case names decides
// the device's calendar day.
foundation::Date at(const char* iso) { return *foundation::parseIso8601(iso); }

TEST(PublishActions, APressBecomesItsCallAtTheDevicesTimeAndZone) {
  // Checked first because every case below dereferences actions; a table that failed to parse
  // would leave nothing to press.
  auto actions = PublishActions::parse(kTable);
  ASSERT_TRUE(actions) << actions.error().localizedDescription;
  static const struct {
    const char* name;
    Json request;
    const char* now;
    const char* zone;
    Json call;
  } cases[] = {
      {"the defaults",
       {{"what", "hello"}},
       "2025-03-05T21:30:00+01:00",
       "Europe/Madrid",
       {{"method", "greet"}, {"args", {"world", 2}}}},
      {"given values keep their type",
       {{"what", "hello"}, {"name", "you"}, {"times", -3}},
       "2025-03-05T21:30:00+01:00",
       "Europe/Madrid",
       {{"method", "greet"}, {"args", {"you", -3}}}},
      {"members the button has no field for are ignored",
       {{"what", "bye"}, {"name", 5}},
       "2025-03-05T21:30:00+01:00",
       "Europe/Madrid",
       {{"method", "leave"}, {"args", Json::array()}}},
      // 20:30 UTC is already the next day in Tokyo; whole seconds, not rounded up.
      {"days are the device's, keys too",
       {{"what", "diary"}, {"name", "calm"}},
       "2025-03-05T20:30:00.9Z",
       "Asia/Tokyo",
       {{"method", "write"},
        {"args",
         {{{"2025-03-06", "calm"}, {"2025-03-05", "yesterday"}, {"plain", {"2025-03-04"}}},
          1741206600}}}},
      // Madrid's 30 March 2025 had 23 hours: 24 hours before 00:30 on the 31st is the 29th.
      {"the day before is a calendar day",
       {{"what", "diary"}},
       "2025-03-31T00:30:00+02:00",
       "Europe/Madrid",
       {{"method", "write"},
        {"args",
         {{{"2025-03-31", "today"}, {"2025-03-30", "yesterday"}, {"plain", {"2025-03-29"}}},
          1743373800}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The zone is looked up by name and dereferenced without a check, so each case must name a
    // zone the device knows. The instant and the zone go in together so that {today}, {today-1}
    // and {today-2} are days of the device's calendar.
    auto call = actions->call(c.request, at(c.now), *foundation::TimeZone::named(c.zone));
    ASSERT_TRUE(call) << call.error().localizedDescription;
    // Worked case: 20:30:00.9Z is 05:30 on 6 March in Tokyo, so {today} becomes 2025-03-06 and
    // {today-2} 2025-03-04. {now} becomes 1741206600, the Unix seconds of 20:30:00 with the .9
    // dropped. Placeholders are replaced in object keys and inside nested arrays too.
    EXPECT_EQ(*call, c.call);
  }
  // buttons() keeps only id and label, in the table's order, and leaves out method, args and
  // fields.
  EXPECT_EQ(actions->buttons(), Json::parse(R"([{"id": "hello", "label": "Say hello"},
      {"id": "diary", "label": "Write the diary"}, {"id": "bye", "label": "Leave"}])"));
}

// An empty request and an unknown id get the same message, which lists the ids in the table's
// order. Field checks name the field before its expected type.
TEST(PublishActions, APressOfTheWrongShapeIsRefusedWithWhatWasWrong) {
  auto actions = PublishActions::parse(kTable);
  ASSERT_TRUE(actions) << actions.error().localizedDescription;
  static const struct {
    Json request;
    const char* refusal;
  } cases[] = {
      {{{"what", "everything"}}, "what: hello, diary or bye"},
      {Json::object(), "what: hello, diary or bye"},
      {{{"what", 1}}, "what: a string"},
      {{{"what", "hello"}, {"name", nullptr}}, "name: a string"},
      {{{"what", "hello"}, {"times", 1.5}}, "times: an integer"},
      {{{"what", "hello"}, {"times", "2"}}, "times: an integer"},
      {{{"what", "diary"}, {"name", Json::array()}}, "name: a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.dump());
    // Time and zone are fixed because a refusal here depends only on the request's shape. The
    // ASSERT prints the call that was made when one should have been refused.
    auto call = actions->call(c.request, at("2025-03-05T21:30:00Z"), foundation::TimeZone::utc());
    ASSERT_FALSE(call) << call->dump();
    EXPECT_EQ(call.error().domain, simdevice::kPublishErrorDomain);
    // Types are checked strictly: null is no string, and neither 1.5 nor the text "2" is an
    // integer. The negative -3 in the test above is accepted.
    EXPECT_EQ(call.error().localizedDescription, c.refusal);
  }
}

// Messages are matched as substrings, so each case pins only its distinctive part. Buttons count
// from 1. A second button with the same id is refused. A placeholder that no field or date stands
// for is refused, and so is a misspelled field. {now} and integer fields are refused as object
// keys, while {today} is accepted there. A field named what, the request's own member, is also
// refused.
TEST(PublishActions, ATableTheDeviceCannotReadIsRefused) {
  static const struct {
    const char* table;
    const char* message;
  } cases[] = {
      {R"({"id": "a"})", "not a JSON array"},
      {"[", "not a JSON array"},
      {R"([{"id": "a", "label": "A", "args": []}])", "button 1: method: a text"},
      {R"([{"id": "", "label": "A", "method": "m", "args": []}])", "button 1: id: a text"},
      {R"([{"id": "a", "label": "A", "method": "m", "args": []},
           {"id": "a", "label": "B", "method": "n", "args": []}])",
       "button 2: a second a"},
      {R"([{"id": "a", "label": "A", "method": "m", "args": {}}])", "button 1: args: an array"},
      {R"([{"id": "a", "label": "A", "method": "m", "args": ["{count}"],
            "fields": {"cuont": {"type": "integer", "default": 1}}}])",
       "button 1: args: nothing stands for {count}"},
      {R"([{"id": "a", "label": "A", "method": "m", "args": [{"{now}": 1}]}])",
       "button 1: args: {now} is no text, so it is no key"},
      {R"([{"id": "a", "label": "A", "method": "m", "args": [{"{n}": 1}],
            "fields": {"n": {"type": "integer", "default": 1}}}])",
       "button 1: args: {n} is no text, so it is no key"},
      {R"([{"id": "a", "label": "A", "method": "m", "args": ["{today-x}"]}])",
       "nothing stands for {today-x}"},
      {R"([{"id": "a", "label": "A", "method": "m", "args": [],
            "fields": {"n": {"type": "integer", "default": "1"}}}])",
       "button 1: n: {\"type\""},
      {R"([{"id": "a", "label": "A", "method": "m", "args": [],
            "fields": {"what": {"type": "string", "default": "x"}}}])",
       "\"what\" names the button"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    // The table arrives as text, so both malformed JSON like "[" and a well-formed object end in
    // the same not-an-array refusal.
    auto actions = PublishActions::parse(c.table);
    ASSERT_FALSE(actions);
    EXPECT_NE(actions.error().localizedDescription.find(c.message), std::string::npos)
        << actions.error().localizedDescription;
  }
}

}  // namespace
