// Layout helpers for the widget view tests: lays a view out with a fixed-advance text measurer,
// pictures of known sizes and a small string table, and finds nodes in the layout dump; plus a
// widget environment of fakes for evaluating declarations in process.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/calendar.h"
#include "foundation/clock.h"
#include "foundation/log.h"
#include "support/dates.h"
#include "support/fake_image_catalog.h"
#include "support/fake_user_defaults.h"
#include "support/layout_dump.h"
#include "swiftui/layout.h"
#include "swiftui/layout_dump.h"
#include "swiftui/text_measurer.h"
#include "swiftui/view.h"
#include "widgetkit/widget_center.h"
#include "widgetkit/widget_environment.h"

namespace widgets::viewtest {

using nlohmann::json;

// English texts for the keys the views look up (a layout without strings shows the keys).
inline const std::map<std::string, std::string, std::less<>>& englishStrings() {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"AFFIRMATION_PLACEHOLDER_NO_UID", "Open Calmora"},
      {"CHECKIN_TITLE", "How are you?"},
      {"Cargando ánimo...", "Loading mood..."},
  };
  return table;
}

inline std::string lookUp(std::string_view key) {
  auto it = englishStrings().find(key);
  return it == englishStrings().end() ? std::string(key) : it->second;
}

struct Laid {
  json dump;
  swiftui::LayoutResult result;
};

struct LayoutCase {
  swiftui::Size size = {338, 158};
  swiftui::ColorScheme scheme = swiftui::ColorScheme::kLight;
  double contentMargin = 0;
  bool withStrings = true;
};

inline Laid layOut(const swiftui::View& view, const LayoutCase& c = {}) {
  swiftui::FixedAdvanceTextMeasurer text;
  // The affirmation backgrounds 2:1, every mood picture square (so fit fills its frame).
  testsupport::FakeImageCatalog images{{{"affirmation*", {400, 200}},
                                        {"veryBad", {64, 64}},
                                        {"bad", {64, 64}},
                                        {"neutral", {64, 64}},
                                        {"well", {64, 64}},
                                        {"veryWell", {64, 64}},
                                        {"emptyDay", {64, 64}},
                                        {"emptyDayDark", {64, 64}}}};
  swiftui::StringTable strings;
  if (c.withStrings) {
    strings = [](std::string_view key) -> std::optional<std::string> {
      auto it = englishStrings().find(key);
      if (it == englishStrings().end()) return std::nullopt;
      return it->second;
    };
  }
  swiftui::LayoutServices services{&text, &images, strings};
  swiftui::LayoutResult result =
      swiftui::layout(view,
                      {.size = c.size,
                       .colorScheme = c.scheme,
                       .contentMargins = swiftui::EdgeInsets::all(c.contentMargin)},
                      services);
  return {swiftui::layoutDump(result), std::move(result)};
}

using testsupport::nodesOfKind;

inline double num(const json& value) { return value.get<double>(); }

inline swiftui::Point centreOf(const json& node) {
  const json& f = node["frame"];
  return {num(f["x"]) + num(f["width"]) / 2, num(f["y"]) + num(f["height"]) / 2};
}

// A widget environment of fakes, for evaluating a declaration's body in process.
class FakeEnvironment {
 public:
  widgetkit::WidgetEnvironment make(device::OsVersion os, device::Appearance appearance,
                                    std::string_view locale = "en_US") {
    return widgetkit::WidgetEnvironment{
        .clock = clock_,
        .calendar = foundation::Calendar(*foundation::TimeZone::named("Europe/Madrid"), clock_),
        .locale = foundation::Locale::named(locale),
        .stores = store_,
        .log = log_,
        .widgetCenter = center_,
        .localizedString = [](std::string_view key) { return lookUp(key); },
        .infoDictionary = [] { return foundation::PropertyListDictionary{}; },
        .osVersion = os,
        .appearance = appearance,
    };
  }

  foundation::FixedClock clock_{testsupport::at("2025-03-05T10:00:00+01:00")};
  testsupport::FakeSuiteOpener store_;
  foundation::MemoryLogSink log_;
  widgetkit::RecordingWidgetCenter center_;
};

}  // namespace widgets::viewtest
