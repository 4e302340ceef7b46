// Stored records (streak, affirmation, mood map) as any process may have written them: the
// decoding never fails badly, and whatever a reader accepts, the writers encode back to the
// same record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/json.h"
#include "fuzz_check.h"
#include "shared/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto json = foundation::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!json) return 0;

  // The mood map and the affirmation record are read as objects of strings.
  if (auto strings = shared::stringObject(*json)) {
    auto encoded = foundation::serializeJson(shared::encodeMoodMap(*strings));
    FUZZ_CHECK(encoded);
    auto reread = foundation::parseJson(*encoded);
    FUZZ_CHECK(reread);
    FUZZ_CHECK(shared::stringObject(*reread) == strings);

    auto text = strings->find("text");
    auto color = strings->find("color");
    if (text != strings->end() && color != strings->end()) {
      auto record =
          foundation::serializeJson(shared::encodeAffirmationRecord(text->second, color->second));
      FUZZ_CHECK(record);
      auto back = shared::stringObject(*foundation::parseJson(*record));
      FUZZ_CHECK(back && back->at("text") == text->second && back->at("color") == color->second);
    }
  }

  // The streak record: an exact integer count and a numeric timestamp.
  if (json->is_object() && json->contains("count") && json->contains("timestamp")) {
    auto count = foundation::exactInteger((*json)["count"]);
    auto timestamp = foundation::numberValue((*json)["timestamp"]);
    if (count && timestamp) {
      auto encoded = foundation::serializeJson(shared::encodeStreakRecord(*count, *timestamp));
      FUZZ_CHECK(encoded);
      auto reread = foundation::parseJson(*encoded);
      FUZZ_CHECK(reread);
      FUZZ_CHECK(foundation::exactInteger((*reread)["count"]) == count);
      FUZZ_CHECK(foundation::numberValue((*reread)["timestamp"]) == timestamp);
    }
  }
  return 0;
}
