/*
 * Forwards the links the app delegate hands over to the attached bridge's script as "url" events,
 * after logging each call. When no bridge is attached, the call is logged and the link is dropped.
 */
#include "scripthost/link_manager.h"

#include "foundation/json.h"
#include "scripthost/bridge.h"

namespace scripthost {

bool LinkManager::openURL(uikit::UIApplication& application, const std::string& url,
                          const uikit::OpenURLOptions& options) {
  log_.writeLine("[LinkManager] openURL " + url + " options: " + uikit::describeOptions(options));
  if (bridge_) bridge_->emitEvent("url", foundation::Json{{"url", url}});
  return true;
}

bool LinkManager::continueUserActivity(uikit::UIApplication& application,
                                       const uikit::UserActivity& userActivity,
                                       const uikit::RestorationHandler& restorationHandler) {
  // An activity without a web page URL is logged as "nil".
  log_.writeLine("[LinkManager] continueUserActivity " + userActivity.activityType + " " +
                 userActivity.webpageURL.value_or("nil"));
  // Only a web activity carries a link; others have nothing for the Linking API.
  if (userActivity.activityType == uikit::NSUserActivityTypeBrowsingWeb &&
      userActivity.webpageURL && bridge_) {
    bridge_->emitEvent("url", foundation::Json{{"url", *userActivity.webpageURL}});
  }
  // Both methods report success whether or not a bridge received the event.
  return true;
}

}  // namespace scripthost
