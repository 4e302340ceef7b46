// Stand-in for the attribution SDK: sessions started at launch and for continued user
// activities. Each call is logged under "[Attribution] "; its name also heads the app's launch
// line in the system log. Main queue.
#pragma once

#include <optional>

#include "foundation/log.h"
#include "uikit/application.h"

namespace calmora::sdk {

class Attribution {
 public:
  // The SDK's name, as it appears in square brackets at the head of its log lines.
  static constexpr const char* kName = "Attribution";

  explicit Attribution(foundation::LogSink& log) : log_(log) {}

  void initSession(const std::optional<uikit::LaunchOptions>& launchOptions) {
    log_.writeLine(std::string("[") + kName +
                   "] initSession launchOptions: " + uikit::describeOptions(launchOptions));
  }
  void continueUserActivity(const uikit::UserActivity& userActivity) {
    log_.writeLine(std::string("[") + kName + "] continueUserActivity " +
                   userActivity.activityType + " " + userActivity.webpageURL.value_or("nil"));
  }

 private:
  foundation::LogSink& log_;
};

}  // namespace calmora::sdk
