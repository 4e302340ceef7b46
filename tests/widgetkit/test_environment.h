// A WidgetEnvironment of fakes for in-process tests: a frozen clock, UTC, an in-memory store,
// a log kept in memory, a recording reload service and a string table that echoes its keys
// (or the texts the test gives it).
#pragma once

#include <map>
#include <string>

#include "support/fake_user_defaults.h"
#include "widgetkit/widget_environment.h"

namespace widgetkit_test {

struct TestEnvironment {
  explicit TestEnvironment(foundation::Date now = foundation::Date{1741204800},
                           std::string zone = "UTC", std::string locale = "es_ES")
      : clock(now),
        env{clock,
            foundation::Calendar(*foundation::TimeZone::named(zone), clock),
            foundation::Locale::named(locale),
            stores,
            log,
            center,
            [this](std::string_view key) {
              auto it = strings.find(std::string(key));
              return it == strings.end() ? std::string(key) : it->second;
            },
            [] { return foundation::PropertyListDictionary{}; },
            device::OsVersion{17, 0},
            device::Appearance::kLight,
            "iphone-13-pro-max"} {}

  foundation::FixedClock clock;
  testsupport::FakeSuiteOpener stores;
  foundation::MemoryLogSink log;
  widgetkit::RecordingWidgetCenter center;
  std::map<std::string, std::string> strings;
  widgetkit::WidgetEnvironment env;
};

}  // namespace widgetkit_test
