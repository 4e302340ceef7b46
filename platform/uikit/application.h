// The UIKit pieces a host app touches: the application object, its delegate protocol with the
// launch, open-URL and continue-user-activity calls, launch options, user activities, and the
// window that shows a root view.
//
// UIApplicationMain (application_main.h) builds one UIApplication per process and calls the
// delegate; everything here is used on the main queue's thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/device_environment.h"
#include "foundation/clock.h"
#include "foundation/log.h"
#include "foundation/user_defaults.h"
#include "uikit/device_channel.h"
#include "uikit/main_queue.h"

namespace uikit {

// The launch-options key under which the system passes the URL that launched the app.
inline constexpr const char* UIApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
// The activity type of a universal link handed over from the browser.
inline constexpr const char* NSUserActivityTypeBrowsingWeb = "NSUserActivityTypeBrowsingWeb";

// Launch options and open-URL options: keys to textual values (URLs, bundle ids).
using LaunchOptions = std::map<std::string, std::string, std::less<>>;
using OpenURLOptions = LaunchOptions;

// The printed form of a dictionary, as it appears in log lines: "nil" when absent,
// otherwise [key: value, ...].
std::string describeOptions(const std::optional<LaunchOptions>& options);

struct UserActivity {
  std::string activityType = NSUserActivityTypeBrowsingWeb;
  std::optional<std::string> webpageURL;
};

// Receives the objects that restore the activity's state; the stand-in passes their names.
using RestorationHandler = std::function<void(const std::vector<std::string>&)>;

// Something a window can show. Views describe themselves for logs and tests.
class UIView {
 public:
  virtual ~UIView() = default;
  virtual std::string description() const = 0;
};

// A full-screen window. "Showing" it records the fact and logs one line, which is all the
// off-device product needs of a screen.
class UIWindow {
 public:
  explicit UIWindow(foundation::LogSink& log) : log_(log) {}
  void setRootView(std::shared_ptr<UIView> view) { rootView_ = std::move(view); }
  const std::shared_ptr<UIView>& rootView() const { return rootView_; }
  void makeKeyAndVisible();
  bool isKeyWindow() const { return key_; }

 private:
  foundation::LogSink& log_;
  std::shared_ptr<UIView> rootView_;
  bool key_ = false;
};

// What the process provides to the app: created once by UIApplicationMain at the edge of the
// program, or by a test with fakes. References must outlive the UIApplication.
struct ApplicationServices {
  foundation::LogSink& log;        // standard output
  foundation::LogSink& systemLog;  // the device's system log
  MainQueue& mainQueue;
  const foundation::Clock& clock;  // the device's clock, frozen by --now
  foundation::SuiteOpener& userDefaults;
  std::string mainBundlePath;  // the app bundle folder (Bundle.main)
  // The device container's root, where the frameworks above UIKit keep their files (the widget
  // reload journal); empty in tests that give those frameworks fakes.
  std::string containerPath = {};
};

class UIApplication {
 public:
  explicit UIApplication(ApplicationServices services) : services_(std::move(services)) {}

  const ApplicationServices& services() const { return services_; }
  foundation::LogSink& log() const { return services_.log; }
  MainQueue& mainQueue() const { return services_.mainQueue; }

  // Requests the device may send to the running app; delegates and the platforms above UIKit
  // add their own handlers during launch, before the channel starts serving.
  DeviceChannelHandlers& deviceChannelHandlers() { return handlers_; }

  UIWindow* keyWindow() const { return keyWindow_; }
  void setKeyWindow(UIWindow* window) { keyWindow_ = window; }

 private:
  ApplicationServices services_;
  DeviceChannelHandlers handlers_;
  UIWindow* keyWindow_ = nullptr;
};

// The application delegate protocol: the three calls the host app answers.
class UIApplicationDelegate {
 public:
  virtual ~UIApplicationDelegate() = default;

  virtual bool didFinishLaunchingWithOptions(UIApplication& application,
                                             const std::optional<LaunchOptions>& launchOptions) = 0;
  virtual bool openURL(UIApplication& application, const std::string& url,
                       const OpenURLOptions& options) {
    return false;
  }
  virtual bool continueUserActivity(UIApplication& application, const UserActivity& userActivity,
                                    RestorationHandler restorationHandler) {
    return false;
  }
};

}  // namespace uikit
