// Every widget, in every state, fits on every iPhone of the device table in every language the
// extension speaks: no text loses a line to its frame, and no text or picture of the content
// reaches past the widget. The widgets are drawn by the extension's own host, bundle, string
// tables, asset catalogue and text metrics, in process, and judged from their layout dumps.
//
// A state is one row of kStates: the store contents and the device clock that bring it about.
// Whoever gives a widget a new state adds its row here; the locales and devices come for free.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "foundation/log.h"
#include "foundation/sqlite_user_defaults.h"
#include "support/dates.h"
#include "support/files.h"
#include "support/layout_dump.h"
#include "support/temp_dir.h"
#include "device/device_profile.h"
#include "widgetkit/entry_renderer.h"
#include "widgetkit/extension_host.h"
#include "widgetkit/widget_center.h"
#include "widgets/extension/pebblenook_bundle.h"

namespace {

using foundation::Json;
using foundation::PropertyListValue;

constexpr const char* kSuite = "group.com.calmora.calmorapp.widgets";

struct StoredValue {
  const char* key;
  PropertyListValue value;
};

StoredValue dataText(const char* key, const char* text) {
  const std::string s = text;
  return {key, PropertyListValue::data(foundation::Bytes(s.begin(), s.end()))};
}
StoredValue integer(const char* key, int64_t value) {
  return {key, PropertyListValue::integer(value)};
}
StoredValue string(const char* key, const char* value) {
  return {key, PropertyListValue::string(value)};
}

struct WidgetState {
  const char* name;
  const char* kind;
  Json entry;        // "placeholder", "snapshot" or the timeline entry's number
  const char* now;   // the device clock, ISO 8601
  const char* zone;  // the device's time zone
  std::vector<StoredValue> store;
  device::OsVersion os = {17, 0};
};

// Kept yesterday, so the time-of-day line shows: one state per slot of the day.
WidgetState streakPending(const char* name, const char* now) {
  return {name, "StreakWidget",  0,
          now,  "Europe/Madrid", {dataText("streakData", R"({"count":7,"timestamp":1741204800})")}};
}

// Broken before yesterday: the fail picture after `index` advances, with its message.
WidgetState streakBroken(const char* name, int64_t index) {
  return {name,
          "StreakWidget",
          0,
          "2025-03-09T12:00:00+01:00",
          "Europe/Madrid",
          {dataText("streakData", R"({"count":3,"timestamp":1741204800})"),
           integer("streakFailImageIndex", index)}};
}

// Test names and failure messages show the state's name.
void PrintTo(const WidgetState& state, std::ostream* os) { *os << state.name; }

const std::vector<WidgetState>& states() {
  static const std::vector<WidgetState> kStates = {
      streakPending("streak 00-08", "2025-03-06T06:30:00+01:00"),
      streakPending("streak 08-10", "2025-03-06T08:30:00+01:00"),
      streakPending("streak 10-12", "2025-03-06T10:30:00+01:00"),
      streakPending("streak 12-14", "2025-03-06T12:30:00+01:00"),
      streakPending("streak 14-16", "2025-03-06T14:30:00+01:00"),
      streakPending("streak 16-18", "2025-03-06T16:30:00+01:00"),
      streakPending("streak 18-20", "2025-03-06T18:30:00+01:00"),
      streakPending("streak 20-22", "2025-03-06T20:30:00+01:00"),
      streakPending("streak 22-24", "2025-03-06T22:30:00+01:00"),
      streakBroken("streak broken, message 1", 3),
      streakBroken("streak broken, message 2", 0),
      streakBroken("streak broken, message 3", 1),
      streakBroken("streak broken, message 4", 2),
      {"streak kept today, 1000 days",
       "StreakWidget",
       0,
       "2025-03-05T21:30:00+01:00",
       "Europe/Madrid",
       {dataText("streakData", R"({"count":1000,"timestamp":1741204800})")}},
      {"streak never kept", "StreakWidget", 0, "2025-03-06T10:30:00+01:00", "Europe/Madrid", {}},
      {"streak placeholder",
       "StreakWidget",
       "placeholder",
       "2025-03-06T10:30:00+01:00",
       "Europe/Madrid",
       {}},
      {"streak snapshot",
       "StreakWidget",
       "snapshot",
       "2025-03-06T10:30:00+01:00",
       "Europe/Madrid",
       {}},
      {"streak on iOS 16",
       "StreakWidget",
       0,
       "2025-03-06T10:30:00+01:00",
       "Europe/Madrid",
       {dataText("streakData", R"({"count":7,"timestamp":1741204800})")},
       {16, 4}},
      {"check-in without a user", "Checkin", 0, "2026-12-17T09:00:00+01:00", "Europe/Madrid", {}},
      {"check-in with a user",
       "Checkin",
       0,
       "2026-09-30T09:00:00+02:00",
       "Europe/Madrid",
       {string("sharedUid", "user-1")}},
      {"check-in on iOS 16",
       "Checkin",
       "placeholder",
       "2026-12-17T09:00:00+01:00",
       "Europe/Madrid",
       {},
       {16, 4}},
      {"affirmation placeholder",
       "AffirmationWidget",
       "placeholder",
       "2025-03-06T10:30:00+01:00",
       "Europe/Madrid",
       {}},
      {"affirmation timeline",
       "AffirmationWidget",
       0,
       "2025-03-06T10:30:00+01:00",
       "Europe/Madrid",
       {string("sharedUid", "user-1")}},
      {"mood diary without a user",
       "Binnacle",
       0,
       "2025-03-05T10:00:00+01:00",
       "Europe/Madrid",
       {}},
      {"mood diary with moods",
       "Binnacle",
       0,
       "2025-03-05T10:00:00+01:00",
       "Europe/Madrid",
       {string("sharedUid", "user-1"),
        dataText("moodsDataKey", R"({"2025-03-05":"veryWell","2025-03-03":"bad"})")}},
      {"mood diary sample week",
       "Binnacle",
       "snapshot",
       "2025-03-05T10:00:00+01:00",
       "Europe/Madrid",
       {string("sharedUid", "user-1")}},
      {"mood diary every day a mood",
       "Binnacle",
       0,
       "2025-03-05T10:00:00+01:00",
       "Europe/Madrid",
       {dataText("moodsDataKey",
                 R"({"2025-02-27":"veryBad","2025-02-28":"bad","2025-03-01":"neutral",)"
                 R"("2025-03-02":"well","2025-03-03":"veryWell","2025-03-04":"well",)"
                 R"("2025-03-05":"veryWell"})")}},
      {"mood diary on iOS 16",
       "Binnacle",
       0,
       "2025-03-05T10:00:00+01:00",
       "Europe/Madrid",
       {dataText("moodsDataKey", R"({"2025-03-04":"neutral"})")},
       {16, 4}},
  };
  return kStates;
}

constexpr const char* kLocales[] = {"es_ES", "en_US", "pt_BR", "fr_FR"};

// Content that may reach past the widget on purpose: backgrounds, and what fills the widget
// edge to edge (the platform clips it to the widget's shape).
bool bleedsByDesign(const Json& node) {
  const std::string role = node.value("role", "");
  if (role == "background" || role == "containerBackground") return true;
  if (node.value("kind", "") == "ignoresSafeArea") return true;
  return node.value("kind", "") == "aspectRatio" && node.value("contentMode", "") == "fill";
}

struct Frame {
  double x, y, width, height;
};

Frame frameOf(const Json& node) {
  const Json& f = node.at("frame");
  return {f.at("x").get<double>(), f.at("y").get<double>(), f.at("width").get<double>(),
          f.at("height").get<double>()};
}

// What is wrong with one drawn widget, one line per fault; nothing when it fits.
void collectFaults(const Json& node, const Frame& widget, std::vector<std::string>& faults) {
  if (bleedsByDesign(node)) return;
  const std::string kind = node.value("kind", "");
  if (kind == "Text" && node.value("truncated", false)) {
    faults.push_back("text cut: \"" + node.value("text", "") + "\" in " + node["frame"].dump());
  }
  if (kind == "Text" || kind == "Image") {
    constexpr double kSlack = 0.01;
    const Frame f = frameOf(node);
    if (f.x < widget.x - kSlack || f.y < widget.y - kSlack ||
        f.x + f.width > widget.width + kSlack || f.y + f.height > widget.height + kSlack) {
      const std::string what = kind == "Text" ? "\"" + node.value("text", "") + "\""
                                              : "picture " + node.value("name", "");
      faults.push_back(what + " overflows the widget: " + node["frame"].dump());
    }
  }
  if (auto it = node.find("children"); it != node.end()) {
    for (const Json& child : *it) collectFaults(child, widget, faults);
  }
}

// One device, in process: the extension's host over its real bundle and a real store.
class Device {
 public:
  Device(const WidgetState& state, const std::string& storeFolder)
      : clock_(testsupport::at(state.now)), stores_(storeFolder) {
    auto suite = stores_.open(kSuite);
    for (const auto& [key, value] : state.store) suite->set(key, value);
    suite->synchronize();
  }

  // The layout dump of the state drawn on `profile` in `locale`.
  Json draw(const WidgetState& state, const std::string& locale, const std::string& profile,
            const bundle::Bundle& resources, const widgetkit::EntryRenderer& renderer,
            const std::string& folder) {
    const foundation::Locale deviceLocale = foundation::Locale::named(locale);
    widgetkit::WidgetEnvironment env{
        .clock = clock_,
        .calendar = foundation::Calendar(*foundation::TimeZone::named(state.zone), clock_),
        .locale = deviceLocale,
        .stores = stores_,
        .log = log_,
        .widgetCenter = center_,
        .localizedString =
            [&resources, deviceLocale](std::string_view key) {
              return resources.localizedString(key, deviceLocale);
            },
        .infoDictionary = [] { return foundation::PropertyListDictionary{}; },
        .osVersion = state.os,
        .appearance = device::Appearance::kLight,
        .deviceProfile = profile,
    };
    widgets::PebblenookBundle bundle;
    widgetkit::ExtensionHost host(bundle, env);
    host.setRenderer(renderer);
    const std::string layout = folder + "/layout.json";
    Json reply = host.handle(Json{{"op", "render"},
                                  {"kind", state.kind},
                                  {"entry", state.entry},
                                  {"scale", 1},
                                  {"png", folder + "/widget.png"},
                                  {"layout", layout}});
    if (!reply.value("ok", false)) {
      ADD_FAILURE() << state.name << ", " << locale << ", " << profile << ": " << reply.dump();
      return Json::object();
    }
    return Json::parse(testsupport::readFile(layout));
  }

 private:
  foundation::FixedClock clock_;
  foundation::SqliteSuiteOpener stores_;
  foundation::MemoryLogSink log_;
  widgetkit::RecordingWidgetCenter center_;
};

// Models with the same widget sizes and screen scale draw the same pictures: each such canvas is
// drawn once per language and judged under the name of every model that shares it.
std::vector<std::vector<std::string>> modelsByCanvas() {
  std::vector<std::vector<std::string>> groups;
  std::vector<device::DeviceProfile> seen;
  for (const device::DeviceProfile& p : device::deviceProfiles()) {
    size_t i = 0;
    while (i < seen.size() &&
           !(seen[i].small == p.small && seen[i].medium == p.medium && seen[i].scale == p.scale)) {
      ++i;
    }
    if (i == seen.size()) {
      seen.push_back(p);
      groups.emplace_back();
    }
    groups[i].emplace_back(p.name);
  }
  return groups;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

class WidgetFit : public ::testing::TestWithParam<WidgetState> {};

TEST_P(WidgetFit, FitsEveryDeviceInEveryLanguage) {
  const WidgetState& state = GetParam();
  const bundle::Bundle resources = bundle::Bundle::at(BUILD_APPEX_PATH);
  // One renderer for every drawing, as one extension process keeps its drawing services.
  const widgetkit::EntryRenderer renderer =
      widgetkit::makeEntryRenderer([] { return std::string(BUILD_APPEX_PATH); });
  testsupport::TempDir dir;
  Device device(state, dir.path());
  for (const char* locale : kLocales) {
    for (const std::vector<std::string>& models : modelsByCanvas()) {
      const Json dump = device.draw(state, locale, models.front(), resources, renderer, dir.path());
      if (!dump.contains("root")) continue;
      const Frame widget{0, 0, dump["size"]["width"].get<double>(),
                         dump["size"]["height"].get<double>()};
      std::vector<std::string> faults;
      collectFaults(dump["root"], widget, faults);
      if (testsupport::nodesOfKind(dump, "Text").empty()) faults.push_back("no text drawn");
      for (const std::string& fault : faults) {
        ADD_FAILURE() << state.name << ", " << locale << ", " << joined(models) << ": " << fault;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(States, WidgetFit, ::testing::ValuesIn(states()),
                         [](const ::testing::TestParamInfo<WidgetState>& info) {
                           std::string name;
                           for (char c : std::string(info.param.name)) {
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

}  // namespace
