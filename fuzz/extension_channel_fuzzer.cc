// Requests on the extension's private channel, as the device sends them one JSON line each,
// answered by the real widget bundle over an in-memory store. Every request gets one reply:
// {"ok": true, ...} or {"ok": false, "error": {"code", "message"}} with one of the channel's
// error codes. The store holds a user id, a streak, an affirmation and moods, so that the
// providers reach their readers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/calendar.h"
#include "foundation/clock.h"
#include "foundation/json.h"
#include "fuzz_check.h"
#include "support/fake_user_defaults.h"
#include "widgetkit/extension_channel.h"
#include "widgetkit/extension_host.h"
#include "widgetkit/widget_center.h"
#include "widgets/extension/pebblenook_bundle.h"

namespace {

using foundation::PropertyListValue;

struct World {
  World() {
    auto& values = stores.suite("group.com.calmora.calmorapp.widgets").values;
    values["sharedUid"] = PropertyListValue::string("user-1");
    values["streakData"] = PropertyListValue::data(R"({"count":7,"timestamp":1741204800})");
    values["affirmationData"] = PropertyListValue::data(R"({"text":"Hola","color":"sky"})");
    values["moodsDataKey"] = PropertyListValue::data(R"({"2025-03-04":"well","2025-03-05":"bad"})");
  }
  foundation::FixedClock clock{foundation::Date{1741204800}};
  testsupport::FakeSuiteOpener stores;
  fuzzing::NullLogSink log;
  widgetkit::RecordingWidgetCenter center;
  widgetkit::WidgetEnvironment env{clock,
                                   foundation::Calendar(foundation::TimeZone::utc(), clock),
                                   foundation::Locale::named("es_ES"),
                                   stores,
                                   log,
                                   center,
                                   [](std::string_view key) { return std::string(key); },
                                   [] { return foundation::PropertyListDictionary{}; },
                                   device::OsVersion{17, 0}};
  widgets::PebblenookBundle bundle;
};

bool knownCode(const std::string& code) {
  for (std::string_view known : {widgetkit::kErrorUnknownKind, widgetkit::kErrorUnsupportedFamily,
                                 widgetkit::kErrorBadRequest, widgetkit::kErrorProviderFailed,
                                 widgetkit::kErrorUnsupported}) {
    if (code == known) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  widgetkit::ExtensionHost host(world->bundle, world->env);
  while (!input.empty()) {
    size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    auto request = foundation::parseJson(line);
    if (!request) continue;  // the channel answers a line that is not JSON before the host
    // Session events name files the fetch client reads and removes, and without a session
    // the host waits out its deadline for their completion: not for a fuzzer.
    if (request->is_object() && request->value("op", foundation::Json()) == "backgroundEvents") {
      continue;
    }
    foundation::Json reply = host.handle(*request);
    FUZZ_CHECK(reply.is_object() && reply.contains("ok") && reply["ok"].is_boolean());
    if (reply["ok"] == false) {
      const auto& error = reply["error"];
      FUZZ_CHECK(error.is_object() && error["code"].is_string() && error["message"].is_string());
      FUZZ_CHECK(knownCode(error["code"]));
    }
    // Serialising the reply for the wire must work whatever the request held.
    FUZZ_CHECK(foundation::serializeJson(reply));
  }
  return 0;
}
