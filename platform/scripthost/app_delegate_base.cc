/*
 * Carries out the base launch: builds the bridge from the application's services, loads the script
 * bundle, asks createRootView for the root view under one fixed tag, puts it in a new key window
 * and registers the device-channel handlers. A bundle that fails to load is logged and shown in
 * the root view rather than stopping the launch. The destructor detaches the link manager and
 * clears the application's key window first, since both still point at the bridge and window this
 * object owns and destroys.
 */
#include "scripthost/app_delegate_base.h"

#include "foundation/json.h"
#include "scripthost/root_view.h"
#include "scripthost/script_call_driver.h"

namespace scripthost {
namespace {
// The same tag goes to runApplication and to every RootView made here.
constexpr int kRootTag = 1;
}  // namespace

AppDelegateBase::AppDelegateBase(uikit::UIApplication& application)
    : application_(application), linkManager_(application.log()) {}

AppDelegateBase::~AppDelegateBase() {
  // Done before the members are destroyed, so the link manager never holds the freed bridge.
  linkManager_.attach(nullptr);
  // Only cleared when the key window is still ours; another window set since is left alone.
  if (application_.keyWindow() == window_.get()) application_.setKeyWindow(nullptr);
}

bool AppDelegateBase::didFinishLaunchingWithOptions(
    uikit::UIApplication& application, const std::optional<uikit::LaunchOptions>& launchOptions) {
  const auto& services = application.services();
  bridge_ = std::make_unique<Bridge>(BridgeOptions{
      sourceURLForBridge(), launchOptions, ModuleServices{services.log, services.userDefaults},
      services.mainQueue, &services.clock, &modules(), &services.systemLog});
  linkManager_.attach(bridge_.get());

  if (auto loaded = bridge_->loadBundle(); !loaded.ok()) {
    logError(loaded.error().localizedDescription);
  }
  std::shared_ptr<uikit::UIView> rootView = createRootView(*bridge_, moduleName_, *initialProps_);

  window_ = std::make_unique<uikit::UIWindow>(services.log);
  window_->setRootView(rootView);
  application.setKeyWindow(window_.get());
  window_->makeKeyAndVisible();

  addDeviceRequestHandlers(application);
  return true;
}

std::shared_ptr<uikit::UIView> AppDelegateBase::createRootView(
    Bridge& bridge, const std::string& moduleName, const foundation::Json& initialProps) {
  if (!bridge.loaded()) {
    // A bridge that is not loaded but recorded no load error still gets an Error, so the root view
    // always has a reason to show.
    foundation::Error why =
        bridge.loadError().value_or(scriptHostError::failed("the script bundle is not loaded"));
    return std::make_shared<RootView>(moduleName, initialProps, kRootTag, why);
  }
  auto content = bridge.runApplication(moduleName, initialProps, kRootTag);
  // The content is passed on even when it failed, so the root view can show that error too.
  if (!content.ok()) logError(content.error().localizedDescription);
  return std::make_shared<RootView>(moduleName, initialProps, kRootTag, std::move(content));
}

// The developer reads a script's failure on the app's console and in the device's system log.
void AppDelegateBase::logError(const std::string& description) {
  const std::string line = "[ScriptHost] Error: " + description;
  application_.log().writeLine(line);
  application_.services().systemLog.writeLine(line);
}

void AppDelegateBase::addDeviceRequestHandlers(uikit::UIApplication& application) {
  auto& handlers = application.deviceChannelHandlers();
  // Answers from the bridge's current state, so after a failed load it reports loaded false and
  // the load error's text; error is null when the bundle loaded.
  handlers.add("script-status", [this](const foundation::Json&, uikit::DeviceReply reply) {
    const auto& error = bridge_->loadError();
    reply.ok({{"loaded", bridge_->loaded()},
              {"moduleName", moduleName_},
              {"error",
               error ? foundation::Json(error->localizedDescription) : foundation::Json(nullptr)}});
  });
  handlers.add("call", [this](const foundation::Json& request, uikit::DeviceReply reply) {
    auto call = ScriptCall::fromDeviceRequest(request);
    // A request that does not parse as a call is answered at once with the parse error; no script
    // runs.
    if (!call.ok()) return reply.fail(call.error().localizedDescription);
    // The reply moves into a shared owner so it outlives this handler; whichever copy of the
    // callback runs, later or at once, answers through it.
    auto shared = std::make_shared<uikit::DeviceReply>(std::move(reply));
    ScriptCallDriver(*bridge_).callModuleMethod(
        call->module, call->method, call->argumentExpressions,
        [shared](foundation::Result<foundation::Json> result) {
          if (result.ok()) {
            shared->ok({{"result", std::move(result).value()}});
          } else {
            shared->fail(result.error().localizedDescription);
          }
        });
  });
}

}  // namespace scripthost
