/*
 * Decodes the parameterless configuration intent and its response, and converts raw integers to
 * response codes. Both decoders defer to the base type and give nothing when it fails.
 */
#include "shared/configuration_intent.h"

namespace shared {

std::optional<ConfigurationIntent> ConfigurationIntent::decode(const intents::Coder& coder) {
  if (!intents::INIntent::decode(coder)) return std::nullopt;
  return ConfigurationIntent();
}

std::optional<ConfigurationIntentResponseCode> configurationIntentResponseCode(int64_t raw) {
  // The range covers exactly the seven enumerators, so the cast stays within the enum; -1 or 7
  // give nothing.
  if (raw < 0 || raw > 6) return std::nullopt;
  return static_cast<ConfigurationIntentResponseCode>(raw);
}

ConfigurationIntentResponse::ConfigurationIntentResponse(
    ConfigurationIntentResponseCode code, std::optional<intents::UserActivity> userActivity)
    : ConfigurationIntentResponse() {
  code_ = code;
  setUserActivity(std::move(userActivity));
}

std::optional<ConfigurationIntentResponse> ConfigurationIntentResponse::decode(
    const intents::Coder& coder) {
  auto base = intents::INIntentResponse::decode(coder);
  if (!base) return std::nullopt;
  // Only the user activity is taken from the decoded base, so a decoded response always has
  // kUnspecified.
  ConfigurationIntentResponse response;  // code 0 before the base decodes
  response.setUserActivity(base->userActivity());
  return response;
}

}  // namespace shared
