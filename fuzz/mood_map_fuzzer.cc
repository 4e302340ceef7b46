// A structured property: a mood map the script hands to updateBinnacleMoodData through the
// real JavaScriptCore bridge, then read back by the mood diary, shows for each of the last
// seven days exactly the mood written for that day (into an empty store) (a day with no mood, or
// with a name that is not a mood, is empty). The input chooses the device's zone, the day, each
// day's mood and extra members; the map is written as the script would, as an object literal.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "app/widget_data_manager.h"
#include "foundation/calendar.h"
#include "foundation/clock.h"
#include "foundation/json.h"
#include "fuzz_check.h"
#include "scripthost/bridge.h"
#include "scripthost/script_call_driver.h"
#include "support/host_app_bridge.h"
#include "widgetkit/widget_center.h"
#include "widgets/binnacle/binnacle_provider.h"

namespace {

constexpr const char* kZones[] = {"UTC",          "Europe/Madrid",     "America/St_Johns",
                                  "Asia/Kolkata", "Pacific/Apia",      "America/Santiago",
                                  "Asia/Beirut",  "Pacific/Kiritimati"};
constexpr const char* kMoods[] = {"veryBad", "bad", "neutral", "well", "veryWell", "emptyDay"};

using World = testsupport::HostAppBridge<fuzzing::NullLogSink>;

std::string dayKey(foundation::Date date, const foundation::TimeZone& zone) {
  return foundation::formatDate(date, "yyyy-MM-dd", foundation::Locale::named("en_US_POSIX"), zone);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World;  // one bridge for the process, as the app has
  FuzzedDataProvider input(data, size);
  const auto zone = *foundation::TimeZone::named(input.PickValueInArray(kZones));
  // 2001 to 2038, to the second.
  const foundation::FixedClock clock(foundation::Date::fromSecondsSince1970(
      input.ConsumeIntegralInRange<int64_t>(978307200, 2145916800)));
  const foundation::Calendar calendar(zone, clock);

  // Each of the seven days, and the days just outside them: no member, a mood, or any text.
  foundation::Json map = foundation::Json::object();
  for (int back = -1; back <= 7; ++back) {
    const std::string key = dayKey(calendar.addingDays(clock.now(), -back), zone);
    switch (input.ConsumeIntegralInRange(0, 2)) {
      case 0:
        break;
      case 1:
        map[key] = input.PickValueInArray(kMoods);
        break;
      default:
        map[key] = input.ConsumeRandomLengthString(16);
    }
  }
  while (input.remaining_bytes() > 0 && input.ConsumeBool()) {
    map[input.ConsumeRandomLengthString(12)] = input.ConsumeRandomLengthString(12);
  }
  // What the script can write: its strings are Unicode, so bytes that are not become U+FFFD.
  const std::string literal = map.dump(-1, ' ', false, foundation::Json::error_handler_t::replace);
  const foundation::Json written = foundation::Json::parse(literal);

  // The bridge merges into the stored map; each input starts from none.
  world->store.suite("group.com.calmora.calmorapp.widgets").values.erase("moodsDataKey");
  std::optional<foundation::Result<foundation::Json>> outcome;
  scripthost::ScriptCallDriver(world->bridge)
      .callModuleMethod(
          "WidgetDataManager", "updateBinnacleMoodData", {"(" + literal + ")"},
          [&](foundation::Result<foundation::Json> result) { outcome = std::move(result); });
  world->bridge.drainJobs();
  FUZZ_CHECK(outcome && *outcome && (**outcome)["resolved"] == true);

  widgets::BinnacleProvider diary(calendar, foundation::Locale::named("es_ES"), world->store,
                                  world->log,
                                  [](std::string_view key) { return std::string(key); });
  const auto days = diary.readMoodDataFromUserDefaults();
  FUZZ_CHECK(days.size() == 7);
  for (const widgets::MoodDay& day : days) {
    auto member = written.find(dayKey(day.date, zone));
    std::optional<widgets::MoodType> expected =
        member == written.end() ? std::nullopt
                                : widgets::moodTypeFromRawValue(member->get<std::string>());
    if (day.mood != expected.value_or(widgets::MoodType::emptyDay)) {
      std::fprintf(stderr, "written %s\nstored %s\nday %s shows %s\n", literal.c_str(),
                   world->store.suite("group.com.calmora.calmorapp.widgets")
                       .values["moodsDataKey"]
                       .asData()
                       ->c_str(),
                   dayKey(day.date, zone).c_str(),
                   std::string(widgets::rawValue(day.mood)).c_str());
    }
    FUZZ_CHECK(day.mood == expected.value_or(widgets::MoodType::emptyDay));
  }
  return 0;
}
