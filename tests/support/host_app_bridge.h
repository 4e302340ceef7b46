#pragma once
// The host app's script bridge with WidgetDataManager registered, over fakes: an in-memory
// store, a widget center that records reloads, and a main queue run by the caller. The log sink
// is the caller's choice (one that keeps lines, one that checks them, one that drops them).

#include "app/widget_data_manager.h"
#include "scripthost/bridge.h"
#include "support/fake_user_defaults.h"
#include "uikit/main_queue.h"
#include "widgetkit/widget_center.h"

namespace testsupport {

template <class LogSink>
struct HostAppBridge {
  LogSink log;
  FakeSuiteOpener store;
  widgetkit::RecordingWidgetCenter center;
  uikit::MainQueue queue;
  scripthost::ModuleRegistry modules = [this] {
    scripthost::ModuleRegistry registry;
    registry.add(calmora::WidgetDataManager::moduleDescriptor(center));
    return registry;
  }();
  scripthost::Bridge bridge{scripthost::BridgeOptions{std::nullopt, std::nullopt,
                                                      scripthost::ModuleServices{log, store}, queue,
                                                      /*clock=*/nullptr, &modules}};
};

}  // namespace testsupport
