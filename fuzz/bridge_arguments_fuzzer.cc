// What the script passes to the seven WidgetDataManager operations, through the real
// JavaScriptCore bridge. The first byte picks the operation; the rest is a JSON array of
// arguments, where a string "@N" stands for the N-th value JSON cannot write (undefined, NaN,
// a function, a symbol, a cycle...); anything else is passed as one string. Every call settles
// exactly once, as true or as a rejection with an upper-case code and a message; the
// operations that only remove data never reject; no operation throws.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/widget_data_manager.h"
#include "foundation/json.h"
#include "fuzz_check.h"
#include "scripthost/bridge.h"
#include "scripthost/script_call_driver.h"
#include "support/host_app_bridge.h"
#include "widgetkit/widget_center.h"

namespace {

constexpr const char* kOperations[] = {
    "updateJournalData", "updateStreakData",      "updateBinnacleMoodData", "saveUid",
    "deleteUid",         "updateAffirmationData", "clearAllWidgetData"};

constexpr const char* kSpecialValues[] = {
    "undefined",
    "NaN",
    "Infinity",
    "-Infinity",
    "-0",
    "1e308 * 10",
    "2 ** 53 + 1",
    "(() => 1)",
    "Symbol('s')",
    "10n",
    "new Date(0)",
    "new Date(NaN)",
    "(function () { const o = {}; o.self = o; return o; })()",
    "Object.create(null)",
    "new Map([['2025-03-05', 'well']])",
    "[1, 2, 3]",
    "({toString() { return 'x'; }})",
    "({valueOf() { return 7; }})",
    "'\\uD800'",
    "'a\\u0000b'",
    "({ '2025-03-05': 'well', '2025-03-06': 7 })",
    "({ get boom() { throw new Error('getter'); } })",
    "new Proxy({}, { ownKeys() { throw new Error('keys'); } })",
    "'x'.repeat(100000)",
};

// Fails the run when an operation threw instead of settling. Only the script host's own line
// counts: a module logs the script's arguments verbatim, and those may hold any text.
class WatchingLog final : public foundation::LogSink {
 public:
  void writeLine(std::string_view line) override {
    FUZZ_CHECK(
        !(line.starts_with("[ScriptHost] ") && line.find(" threw: ") != std::string_view::npos));
  }
};

std::string expression(const foundation::Json& value) {
  if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    if (s.size() > 1 && s[0] == '@' && std::isdigit(static_cast<unsigned char>(s[1]))) {
      return kSpecialValues[std::stoul(s.substr(1, 6)) % std::size(kSpecialValues)];
    }
  }
  return value.dump(-1, ' ', false, foundation::Json::error_handler_t::replace);
}

using World = testsupport::HostAppBridge<WatchingLog>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World;  // lives as long as the process, as the app's bridge does
  if (size == 0) return 0;
  const std::string operation = kOperations[data[0] % std::size(kOperations)];
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::vector<std::string> arguments;
  auto json = foundation::parseJson(rest);
  if (json && json->is_array()) {
    for (const auto& value : *json) arguments.push_back(expression(value));
  } else {
    arguments.push_back(expression(foundation::Json(rest)));
  }

  int settled = 0;
  std::optional<foundation::Result<foundation::Json>> outcome;
  scripthost::ScriptCallDriver(world->bridge)
      .callModuleMethod("WidgetDataManager", operation, arguments,
                        [&](foundation::Result<foundation::Json> result) {
                          ++settled;
                          outcome = std::move(result);
                        });
  world->bridge.drainJobs();
  FUZZ_CHECK(settled == 1);
  FUZZ_CHECK(*outcome);
  const foundation::Json& reported = **outcome;
  if (reported.contains("resolved")) {
    FUZZ_CHECK(reported["resolved"] == true);
    return 0;
  }
  FUZZ_CHECK(operation != "deleteUid" && operation != "clearAllWidgetData");
  const foundation::Json& rejection = reported.at("rejected");
  const std::string code = rejection.at("code");
  FUZZ_CHECK(!code.empty());
  for (char c : code) FUZZ_CHECK(std::isupper(static_cast<unsigned char>(c)) || c == '_');
  FUZZ_CHECK(!rejection.at("message").get<std::string>().empty());
  return 0;
}
