// The device's state files as the device reads them back: the home screen (home.json), the
// clock (clock.json), a background transfer record (Transfers/N.json) and a running device's
// owner file (owner.json). Every input is read by each of them: each either takes it or says
// what is wrong (never throws, never aborts), and what it takes, written again, reads back to
// the same file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "container_owner.h"
#include "device/device_clock.h"
#include "foundation/json.h"
#include "foundation/state_file.h"
#include "fuzz_check.h"
#include "timeline_service/home_screen_file.h"
#include "urlsession/transfer_store.h"

namespace {

const device::ContainerLayout kLayout{"/fuzz/device"};

void homeScreen(std::string_view text) {
  auto screen = timelineservice::parseHomeScreen(text, kLayout.widgetArchive());
  if (!screen) {
    FUZZ_CHECK(!screen.error().localizedDescription.empty());
    return;
  }
  const std::string written = timelineservice::homeScreenText(*screen);
  auto again = timelineservice::parseHomeScreen(written, kLayout.widgetArchive());
  FUZZ_CHECK(again);
  FUZZ_CHECK(timelineservice::homeScreenText(*again) == written);
}

void clock(const foundation::Json& json) {
  auto setting = device::DeviceClockSetting::checkedFromJson(json);
  if (!setting) {
    FUZZ_CHECK(!setting.error().localizedDescription.empty());
    return;
  }
  const foundation::Json written = setting->toJson();
  auto again = device::DeviceClockSetting::checkedFromJson(written);
  FUZZ_CHECK(again);
  FUZZ_CHECK(again->toJson().dump() == written.dump());
}

void transferRecord(const foundation::Json& json) {
  auto record = urlsession::transferRecordFromJson(json);
  if (!record) {
    FUZZ_CHECK(!record.error().localizedDescription.empty());
    return;
  }
  const foundation::Json written = urlsession::toJson(*record);
  auto again = urlsession::transferRecordFromJson(written);
  FUZZ_CHECK(again);
  FUZZ_CHECK(urlsession::toJson(*again).dump() == written.dump());
}

void ownerFile(std::string_view text) {
  auto owner = simdevice::parseOwnerFile(text, kLayout);
  if (!owner) {
    FUZZ_CHECK(!owner.error().localizedDescription.empty());
    return;
  }
  // Commands are only ever handed to the container's own channel.
  FUZZ_CHECK(owner->channel.empty() || owner->channel == simdevice::commandChannelPath(kLayout));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  homeScreen(text);
  ownerFile(text);
  auto json = foundation::parseStateObject(text);
  if (!json) {
    FUZZ_CHECK(!json.error().localizedDescription.empty());
    return 0;
  }
  clock(*json);
  transferRecord(*json);
  return 0;
}
