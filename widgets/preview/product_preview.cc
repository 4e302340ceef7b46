// The product as the device simulator shows it: its store suite, the gallery's states
// (gallery_states.cc), the buttons by which the live page makes the host app publish, and the
// examples of the simulator's help.
#include "device_runtime/product_preview.h"

#include "shared/widget_store_contract.h"
#include "widgets/preview/gallery_states.h"

namespace simdevice::preview {
namespace {

// What a person would have the app publish while watching the home screen: each button one
// call of WidgetDataManager, as the script side makes it (the table's form is in
// product_preview.h). The moods are those of the last four days, today's first.
constexpr std::string_view kPublishActions = R"json([
  {"id": "uid", "label": "Publish user id", "method": "saveUid", "args": ["{uid}"],
   "fields": {"uid": {"type": "string", "default": "user-1"}}},
  {"id": "streak", "label": "Publish streak", "method": "updateStreakData",
   "args": ["{count}", "{now}"],
   "fields": {"count": {"type": "integer", "default": 7}}},
  {"id": "affirmation", "label": "Publish affirmation", "method": "updateAffirmationData",
   "args": ["{text}", "{color}"],
   "fields": {"text": {"type": "string", "default": "Hoy me trato con calma y cariño."},
              "color": {"type": "string", "default": "sky"}}},
  {"id": "moods", "label": "Publish moods", "method": "updateBinnacleMoodData",
   "args": [{"{today}": "well", "{today-1}": "neutral", "{today-2}": "veryWell",
             "{today-3}": "bad"}]},
  {"id": "signOut", "label": "Sign out", "method": "clearAllWidgetData", "args": []}
])json";

}  // namespace

const ProductPreview& productPreview() {
  static const ProductPreview preview{
      .storeSuite = shared::WidgetStoreContract::kSuiteName,
      .galleryStates = widgets::preview::galleryStates(),
      .publishActions = kPublishActions,
      .examples =
          {
              .kind = "StreakWidget",
              .otherKind = "Binnacle",
              .tap = "Checkin 182 86",
              .call = "saveUid \"'user-1'\"",
              .link = "calmoraapp://streak",
              .entryField = "displayStreakCount 3",
              .picture = "streak-3.png",
          },
  };
  return preview;
}

}  // namespace simdevice::preview
