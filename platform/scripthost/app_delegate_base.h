// The script host's base application delegate, from which a host app's AppDelegate derives.
// Its launch operation creates the bridge (asking the subclass where the script bundle is),
// runs the bundle, has the root view created for the module name the subclass set, puts it in
// a full-screen window and shows it. It also owns the link manager and answers the device's
// "script-status" and "call" requests.
//
// UIKit creates it and calls it on the main queue; so do the device-channel handlers.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/json_fwd.h"
#include "scripthost/bridge.h"
#include "scripthost/link_manager.h"
#include "uikit/application.h"

namespace scripthost {

class AppDelegateBase : public uikit::UIApplicationDelegate {
 public:
  explicit AppDelegateBase(uikit::UIApplication& application);
  ~AppDelegateBase() override;

  // The base launch: bridge, bundle, root view, window. Answers true: a script that failed to
  // load shows its error in the root view, on the console and in the system log instead of
  // ending the app.
  bool didFinishLaunchingWithOptions(
      uikit::UIApplication& application,
      const std::optional<uikit::LaunchOptions>& launchOptions) override;

  // Where the script bundle is, or nothing when it is missing. Asked once, at launch.
  virtual std::optional<std::string> sourceURLForBridge() = 0;

  // Makes the root view for the module. The base version runs the registered component;
  // subclasses may wrap it.
  virtual std::shared_ptr<uikit::UIView> createRootView(Bridge& bridge,
                                                        const std::string& moduleName,
                                                        const foundation::Json& initialProps);

  // The native modules the bridge offers the script. Asked once, at launch; the base version
  // answers the statically registered ones.
  virtual const ModuleRegistry& modules() const { return ModuleRegistry::global(); }

  Bridge* bridge() const { return bridge_.get(); }
  uikit::UIWindow* window() const { return window_.get(); }
  LinkManager& linkManager() { return linkManager_; }
  const std::string& moduleName() const { return moduleName_; }

 protected:
  // Read by the base launch; set them before calling it.
  std::string moduleName_;
  foundation::JsonBox initialProps_ = foundation::JsonBox::object();

  uikit::UIApplication& application_;

 private:
  void addDeviceRequestHandlers(uikit::UIApplication& application);
  void logError(const std::string& description);

  LinkManager linkManager_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<uikit::UIWindow> window_;
};

}  // namespace scripthost
