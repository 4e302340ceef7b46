// AppDelegate: the host app's application delegate. At launch it configures the three SDKs,
// hands a launch URL to the link manager (and the system log), names the script application
// and lets the script host's base delegate start it; afterwards it routes opened URLs and
// continued user activities to the link manager.
//
// UIKit creates it by its class name through UIApplicationMain and calls it on the main queue.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/sdk/app_services.h"
#include "app/sdk/attribution.h"
#include "app/sdk/social_login.h"
#include "app/sdk/splash_screen.h"
#include "scripthost/app_delegate_base.h"
#include "scripthost/native_module.h"
#include "widgetkit/widget_center.h"

namespace calmora {

class AppDelegate final : public scripthost::AppDelegateBase {
 public:
  static constexpr const char* kModuleName = "calmoraappv2";
  static constexpr const char* kLaunchStoryboardName = "BootSplash";

  // The app's composition root: the delegate offers the script its native modules, whose
  // reload requests go to `widgetCenter` (which must outlive the delegate).
  AppDelegate(uikit::UIApplication& application, widgetkit::WidgetCenter& widgetCenter);
  // As UIKit creates it by its class name: with the reload journal of the device's container.
  explicit AppDelegate(uikit::UIApplication& application);

  bool didFinishLaunchingWithOptions(
      uikit::UIApplication& application,
      const std::optional<uikit::LaunchOptions>& launchOptions) override;
  std::optional<std::string> sourceURLForBridge() override;
  std::shared_ptr<uikit::UIView> createRootView(scripthost::Bridge& bridge,
                                                const std::string& moduleName,
                                                const foundation::Json& initialProps) override;
  bool openURL(uikit::UIApplication& application, const std::string& url,
               const uikit::OpenURLOptions& options) override;
  bool continueUserActivity(uikit::UIApplication& application,
                            const uikit::UserActivity& userActivity,
                            uikit::RestorationHandler restorationHandler) override;
  const scripthost::ModuleRegistry& modules() const override { return modules_; }

 private:
  AppDelegate(uikit::UIApplication& application,
              std::unique_ptr<widgetkit::WidgetCenter> ownedWidgetCenter,
              widgetkit::WidgetCenter* widgetCenter);

  std::unique_ptr<widgetkit::WidgetCenter> ownedWidgetCenter_;  // when UIKit created it
  scripthost::ModuleRegistry modules_;
  sdk::AppServices appServices_;
  sdk::Attribution attribution_;
  sdk::SocialLogin socialLogin_;
  sdk::SplashScreen splashScreen_;
};

}  // namespace calmora
