// Stand-in for the splash-screen package: it receives the launch storyboard's name and the
// script's root view, which it covers until the script hides the splash. Logs the call under
// "[Splash] ". Main queue.
#pragma once

#include <string>

#include "foundation/log.h"
#include "uikit/application.h"

namespace calmora::sdk {

class SplashScreen {
 public:
  explicit SplashScreen(foundation::LogSink& log) : log_(log) {}

  void initWithStoryboard(const std::string& storyboardName, const uikit::UIView& rootView) {
    log_.writeLine("[Splash] initWithStoryboard " + storyboardName + " rootView " +
                   rootView.description());
  }

 private:
  foundation::LogSink& log_;
};

}  // namespace calmora::sdk
