// The home screen's state file (WidgetKit/home.json in the device's container): what the
// timeline service keeps of the home screen between commands, read when a service starts and
// written whole when it is saved. Used by TimelineService (and the fuzzer of its reader); plain
// functions, one thread at a time per container.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/device_environment.h"
#include "foundation/date.h"
#include "foundation/error.h"
#include "foundation/json_fwd.h"
#include "refresh_budget.h"
#include "timeline_service.h"

namespace timelineservice {

// The home screen in the text of a home.json whose pictures lie in `archive`, every member
// checked: an Error saying what is wrong with text that was cut short, is not JSON, is another
// program's, holds a value of the wrong type, or names a file outside the archive.
foundation::Result<SavedHomeScreen> parseHomeScreen(std::string_view text,
                                                    const std::string& archive);
// Reads the container's home screen; nothing when there is none (the device was never looked
// at). A damaged one is an Error naming the file and what is wrong with it.
foundation::Result<std::optional<SavedHomeScreen>> readHomeScreen(
    const device::ContainerLayout& layout);
// The text of a home.json holding `screen`.
std::string homeScreenText(const SavedHomeScreen& screen);

}  // namespace timelineservice
