// The affirmation service's response body as the fetch client parses it: a text only when the
// body is a JSON object with a string "text", a colour only when "color" is a string, and both
// exactly as sent.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/calendar.h"
#include "foundation/clock.h"
#include "foundation/dispatch_queue.h"
#include "foundation/json.h"
#include "fuzz_check.h"
#include "support/fake_transfer_service.h"
#include "support/fake_user_defaults.h"
#include "widgets/affirmation/network_manager.h"

namespace {

class InlineQueue final : public foundation::DispatchQueue {
 public:
  void async(Task task) override { task(); }
};

struct World {
  testsupport::FakeSuiteOpener stores;
  foundation::FixedClock clock{foundation::Date::fromSecondsSince1970(1741204800)};
  fuzzing::NullLogSink log;
  InlineQueue mainQueue;
  testsupport::FakeTransferService transfers{"/tmp"};
  std::shared_ptr<widgets::NetworkManager> manager = widgets::NetworkManager::make({
      .stores = stores,
      .infoDictionary = [] { return foundation::PropertyListDictionary{}; },
      .locale = foundation::Locale::named("es_ES"),
      .timeZone = foundation::TimeZone::utc(),
      .clock = clock,
      .log = log,
      .mainQueue = mainQueue,
      .reloadTimelines = [](std::string_view) {},
      .transfers = transfers,
  });
};

std::optional<std::string> stringMember(const foundation::Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  const std::string body(reinterpret_cast<const char*>(data), size);
  auto parsed = world.manager->parseAffirmation(body);

  auto json = foundation::parseJson(body);
  if (!json || !json->is_object()) {
    FUZZ_CHECK(!parsed.text && !parsed.color);
    return 0;
  }
  FUZZ_CHECK(parsed.text == stringMember(*json, "text"));
  FUZZ_CHECK(parsed.color == stringMember(*json, "color"));
  return 0;
}
