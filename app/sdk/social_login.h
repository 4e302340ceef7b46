// Stand-in for the social-login SDK's application-delegate hook, called at launch. Logs the
// call under "[SocialLogin] " and answers true, as the SDK does. Main queue.
#pragma once

#include <optional>

#include "foundation/log.h"
#include "uikit/application.h"

namespace calmora::sdk {

class SocialLogin {
 public:
  explicit SocialLogin(foundation::LogSink& log) : log_(log) {}

  bool didFinishLaunchingWithOptions(uikit::UIApplication& application,
                                     const std::optional<uikit::LaunchOptions>& launchOptions) {
    log_.writeLine("[SocialLogin] application:didFinishLaunchingWithOptions: " +
                   uikit::describeOptions(launchOptions));
    return true;
  }

 private:
  foundation::LogSink& log_;
};

}  // namespace calmora::sdk
