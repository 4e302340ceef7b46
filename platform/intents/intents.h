// The smallest stand-in for the Intents framework that intent-configured widgets need: a base
// intent, a base intent response with its user activity, and the keyed archive (coder) both
// can be restored from. Plain values; no threads of their own.
#pragma once

#include <optional>
#include <string>

#include "foundation/property_list.h"

namespace intents {

// A continued user activity: what the system hands an app for a universal link or Handoff.
struct UserActivity {
  std::string activityType;
  std::string webpageURL;  // empty when the activity carries no link
  bool operator==(const UserActivity&) const = default;
};

// A keyed archive as NSCoder reads it. Decoding fails when the archive is not one this
// framework wrote (it names no class under "$class").
class Coder {
 public:
  explicit Coder(foundation::PropertyListDictionary archive) : archive_(std::move(archive)) {}
  const foundation::PropertyListDictionary& archive() const { return archive_; }

 private:
  foundation::PropertyListDictionary archive_;
};

class INIntent {
 public:
  INIntent() = default;
  virtual ~INIntent() = default;
  // Restores the base intent; nothing when the archive does not hold an intent.
  static std::optional<INIntent> decode(const Coder& coder);
  virtual std::string className() const { return "INIntent"; }
};

class INIntentResponse {
 public:
  INIntentResponse() = default;
  virtual ~INIntentResponse() = default;
  static std::optional<INIntentResponse> decode(const Coder& coder);

  const std::optional<UserActivity>& userActivity() const { return userActivity_; }
  void setUserActivity(std::optional<UserActivity> activity) {
    userActivity_ = std::move(activity);
  }

 private:
  std::optional<UserActivity> userActivity_;
};

}  // namespace intents
