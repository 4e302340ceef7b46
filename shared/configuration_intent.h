// The configuration intent of the intent-configured widgets (check-in and mood diary). It has
// no parameters; it exists because such a widget needs an intent type. Both deliverables
// carry these types; nothing handles the intent or creates a response. Plain values.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "intents/intents.h"

namespace shared {

class ConfigurationIntent : public intents::INIntent {
 public:
  ConfigurationIntent() = default;
  // Lets the base intent decode itself; nothing when it cannot.
  static std::optional<ConfigurationIntent> decode(const intents::Coder& coder);
  std::string className() const override { return "ConfigurationIntent"; }
};

// Seven response codes with the raw values 0 to 6.
enum class ConfigurationIntentResponseCode : int64_t {
  kUnspecified = 0,
  kReady = 1,
  kContinueInApp = 2,
  kInProgress = 3,
  kSuccess = 4,
  kFailure = 5,
  kFailureRequiringAppLaunch = 6,
};
// The code for a raw value; nothing outside 0 to 6.
std::optional<ConfigurationIntentResponseCode> configurationIntentResponseCode(int64_t raw);
inline int64_t rawValue(ConfigurationIntentResponseCode code) { return static_cast<int64_t>(code); }

class ConfigurationIntentResponse : public intents::INIntentResponse {
 public:
  ConfigurationIntentResponse() = default;  // code 0
  ConfigurationIntentResponse(ConfigurationIntentResponseCode code,
                              std::optional<intents::UserActivity> userActivity);
  // Sets the code to 0, then lets the base response decode itself; nothing when it cannot.
  static std::optional<ConfigurationIntentResponse> decode(const intents::Coder& coder);

  ConfigurationIntentResponseCode code() const { return code_; }
  void setCode(ConfigurationIntentResponseCode code) { code_ = code; }

 private:
  ConfigurationIntentResponseCode code_ = ConfigurationIntentResponseCode::kUnspecified;
};

// The handling protocol; both methods are optional (a handler that does not override one
// answers that it does not handle it). No type of the system adopts it.
class ConfigurationIntentHandling {
 public:
  using Completion = std::function<void(ConfigurationIntentResponse)>;
  virtual ~ConfigurationIntentHandling() = default;
  virtual bool respondsToHandle() const { return false; }
  virtual void handleConfiguration(const ConfigurationIntent&, Completion) {}
  virtual bool respondsToConfirm() const { return false; }
  virtual void confirmConfiguration(const ConfigurationIntent&, Completion) {}
};

}  // namespace shared

template <>
struct std::hash<shared::ConfigurationIntentResponseCode> {
  size_t operator()(shared::ConfigurationIntentResponseCode c) const noexcept {
    return std::hash<int64_t>{}(shared::rawValue(c));
  }
};
