/*
 * Builds the app's delegate and runs its launch and link handling. The public constructors lead
 * into one private constructor, which registers the widget data module against either a borrowed
 * widget center or one the delegate owns, built on the container's reload journal. At launch, the
 * SDKs are configured and any launch URL goes to the link manager. The module name and initial
 * props are set next, and then the base delegate starts the script. Later URL opens and continued
 * activities go to the link manager.
 */
#include "app/app_delegate.h"

#include "app/widget_data_manager.h"
#include "bundle/bundle.h"
#include "device/device_environment.h"
#include "uikit/application_main.h"

namespace calmora {

namespace {

// Used only by the constructor UIKit calls, so the delegate owns the center it builds from the
// container path's reload journal.
std::unique_ptr<widgetkit::WidgetCenter> containerWidgetCenter(
    const uikit::UIApplication& application) {
  return std::make_unique<widgetkit::JournalWidgetCenter>(
      device::ContainerLayout{application.services().containerPath}.reloadJournal());
}

}  // namespace

// Borrowed center: ownedWidgetCenter_ stays null and the pointer carries the caller's center.
AppDelegate::AppDelegate(uikit::UIApplication& application, widgetkit::WidgetCenter& widgetCenter)
    : AppDelegate(application, nullptr, &widgetCenter) {}

AppDelegate::AppDelegate(uikit::UIApplication& application)
    : AppDelegate(application, containerWidgetCenter(application), nullptr) {}

// Each public path passes exactly one of the two centers as non-null. ownedWidgetCenter_ is
// declared before modules_, so it is destroyed after the registry whose module refers to it.
AppDelegate::AppDelegate(uikit::UIApplication& application,
                         std::unique_ptr<widgetkit::WidgetCenter> ownedWidgetCenter,
                         widgetkit::WidgetCenter* widgetCenter)
    : AppDelegateBase(application),
      ownedWidgetCenter_(std::move(ownedWidgetCenter)),
      appServices_(application.log()),
      attribution_(application.log()),
      socialLogin_(application.log()),
      splashScreen_(application.log()) {
  // Prefers the borrowed center; otherwise the owned one, already initialized by the time this
  // body runs.
  modules_.add(
      WidgetDataManager::moduleDescriptor(widgetCenter ? *widgetCenter : *ownedWidgetCenter_));
}

bool AppDelegate::didFinishLaunchingWithOptions(
    uikit::UIApplication& application, const std::optional<uikit::LaunchOptions>& launchOptions) {
  appServices_.configure();
  attribution_.initSession(launchOptions);

  if (launchOptions) {
    // Only the URL key is acted on; other launch options reach the SDKs and the base unchanged.
    auto url = launchOptions->find(uikit::UIApplicationLaunchOptionsURLKey);
    if (url != launchOptions->end()) {
      application.services().systemLog.writeLine(std::string("[") + sdk::Attribution::kName +
                                                 "] App launched with URL: " + url->second);
      // The link manager's answer is ignored; launch goes on either way.
      linkManager().openURL(application, url->second, *launchOptions);
    }
  }

  // The base launch reads both, so they are set before it runs.
  moduleName_ = kModuleName;
  initialProps_ = foundation::JsonBox::object();

  // The social-login result is dropped; only the base delegate's answer is returned.
  socialLogin_.didFinishLaunchingWithOptions(application, launchOptions);
  return AppDelegateBase::didFinishLaunchingWithOptions(application, launchOptions);
}

std::optional<std::string> AppDelegate::sourceURLForBridge() {
  return bundle::Bundle::at(application_.services().mainBundlePath)
      .pathForResource("main", "jsbundle");
}

std::shared_ptr<uikit::UIView> AppDelegate::createRootView(scripthost::Bridge& bridge,
                                                           const std::string& moduleName,
                                                           const foundation::Json& initialProps) {
  auto rootView = AppDelegateBase::createRootView(bridge, moduleName, initialProps);
  // Runs after the base has built the view, because the splash needs the finished root view.
  splashScreen_.initWithStoryboard(kLaunchStoryboardName, *rootView);
  return rootView;
}

bool AppDelegate::openURL(uikit::UIApplication& application, const std::string& url,
                          const uikit::OpenURLOptions& options) {
  return linkManager().openURL(application, url, options);
}

bool AppDelegate::continueUserActivity(uikit::UIApplication& application,
                                       const uikit::UserActivity& userActivity,
                                       uikit::RestorationHandler restorationHandler) {
  // Attribution sees the activity first; the link manager's answer alone decides the result.
  attribution_.continueUserActivity(userActivity);
  return linkManager().continueUserActivity(application, userActivity, restorationHandler);
}

UIKIT_REGISTER_DELEGATE_CLASS(AppDelegate);

}  // namespace calmora
