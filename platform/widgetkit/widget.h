// Widget declarations and the widget bundle: the extension lists its widgets in a bundle, and
// each widget's body gives its configuration. The platform evaluates the bundle's body every
// time it needs the list, creating the widget values anew (a declaration may register
// observers when it is created). Called by the extension host on its request thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "widgetkit/widget_configuration.h"
#include "widgetkit/widget_environment.h"

namespace widgetkit {

class Widget {
 public:
  virtual ~Widget() = default;
  // The widget's configuration, built with the extension's services.
  virtual WidgetConfiguration body(const WidgetEnvironment& environment) const = 0;
};

using WidgetList = std::vector<std::unique_ptr<Widget>>;

class WidgetBundle {
 public:
  virtual ~WidgetBundle() = default;
  // The widgets, in the order the gallery and `widget list` show them.
  virtual WidgetList body(const WidgetEnvironment& environment) const = 0;
};

// The widget-bundle entry (WidgetBundle's `main`): serves the device's timeline service with
// the bundle until the device closes the channel. Returns the process exit status.
int widgetBundleMain(const WidgetBundle& bundle);

template <typename Bundle>
int widgetBundleMain() {
  Bundle bundle;
  return widgetBundleMain(bundle);
}

// The app-extension entry point (NSExtensionMain): sets up the extension process and runs its
// principal entry, here the widget-bundle main.
int NSExtensionMain(int argc, char** argv, int (*principal)());

}  // namespace widgetkit
