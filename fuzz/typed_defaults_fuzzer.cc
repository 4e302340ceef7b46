// `defaults import` files: a JSON object of typed values. Every value either decodes or is
// refused with an error, and what decodes exports back to typed JSON that decodes the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/json.h"
#include "foundation/property_list.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto json = foundation::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!json || !json->is_object()) return 0;
  for (const auto& [key, typed] : json->items()) {
    auto value = foundation::fromTypedJson(typed);
    if (!value) {
      FUZZ_CHECK(!value.error().localizedDescription.empty());
      continue;
    }
    // Compared through the export, where a NaN equals itself.
    const foundation::Json exported = foundation::toTypedJson(*value);
    auto again = foundation::fromTypedJson(exported);
    FUZZ_CHECK(again);
    FUZZ_CHECK(foundation::toTypedJson(*again).dump() == exported.dump());
  }
  return 0;
}
