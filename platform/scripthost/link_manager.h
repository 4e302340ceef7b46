// The script host's link manager: the app delegate hands it every URL opened in the app and
// every continued user activity, and it passes the link to the script side as a Linking "url"
// event ({"url": URL}). A URL that launched the app reaches the script through
// Linking.getInitialURL(), since no script runs yet when the launch hands it over.
//
// Logs every call it receives, one line each, under "[LinkManager] ". Main queue only.
#pragma once

#include <string>

#include "foundation/log.h"
#include "uikit/application.h"

namespace scripthost {

class Bridge;

class LinkManager {
 public:
  explicit LinkManager(foundation::LogSink& log) : log_(log) {}

  // The bridge whose script receives link events; nullptr while there is none.
  void attach(Bridge* bridge) { bridge_ = bridge; }

  bool openURL(uikit::UIApplication& application, const std::string& url,
               const uikit::OpenURLOptions& options);
  bool continueUserActivity(uikit::UIApplication& application,
                            const uikit::UserActivity& userActivity,
                            const uikit::RestorationHandler& restorationHandler);

 private:
  foundation::LogSink& log_;
  Bridge* bridge_ = nullptr;
};

}  // namespace scripthost
