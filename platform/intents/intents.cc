/*
 * Restores intents and intent responses from a keyed archive: an archive without "$class" restores
 * nothing, and only the response reads further members.
 */
#include "intents/intents.h"

namespace intents {

std::optional<INIntent> INIntent::decode(const Coder& coder) {
  if (coder.archive().find("$class") == coder.archive().end()) return std::nullopt;
  return INIntent();
}

std::optional<INIntentResponse> INIntentResponse::decode(const Coder& coder) {
  if (coder.archive().find("$class") == coder.archive().end()) return std::nullopt;
  INIntentResponse response;
  // The activity is set only for a string userActivityType; userActivityURL is optional and stays
  // empty when absent or not a string.
  auto it = coder.archive().find("userActivityType");
  if (it != coder.archive().end() && it->second.asString()) {
    UserActivity activity{*it->second.asString(), ""};
    auto url = coder.archive().find("userActivityURL");
    if (url != coder.archive().end() && url->second.asString()) {
      activity.webpageURL = *url->second.asString();
    }
    response.setUserActivity(activity);
  }
  return response;
}

}  // namespace intents
