// The extension side of the timeline service: answers the device's requests (widget list,
// placeholder, snapshot, timeline, background session events, the locale-change notification,
// and rendering once a renderer
// is plugged in) for a widget bundle. The widget-bundle entry runs one host per extension
// process over the channel of extension_channel.h; tests drive `handle` directly. The bundle
// is evaluated afresh for every request, so no provider outlives a request; what the process
// itself holds (a shared fetch client, an observer) lives as long as the device keeps it. One
// thread: requests are answered one at a time, in order.
#pragma once

#include <functional>
#include <string>

#include "foundation/date.h"
#include "foundation/error.h"
#include "foundation/json_fwd.h"
#include "widgetkit/widget.h"

namespace widgetkit {

// What a "render" request asks for, resolved to an entry of the widget.
struct RenderRequest {
  std::string kind;
  WidgetFamily family = WidgetFamily::kSystemSmall;
  DisplaySize size;  // points
  double scale = 3;
  std::string pngPath;
  std::string layoutPath;  // empty: no layout dump
};

// Draws a served entry; gives the reply's extra fields. Plugged in by the extension's entry
// when drawing is linked in.
using EntryRenderer = std::function<foundation::Result<foundation::Json>(
    const RenderRequest& request, const ServedEntry& entry, const WidgetEnvironment& env)>;

class ExtensionHost {
 public:
  // Both must outlive the host.
  ExtensionHost(const WidgetBundle& bundle, const WidgetEnvironment& environment)
      : bundle_(bundle), env_(environment) {}

  void setRenderer(EntryRenderer renderer) { renderer_ = std::move(renderer); }
  // Moves the process's clock to the moment a request names ("now"); without one, a request
  // with a time is refused as bad, since its answer would be at the wrong moment.
  using DeviceTimeSetter = std::function<void(foundation::Date)>;
  void setDeviceTimeSetter(DeviceTimeSetter setter) { setTime_ = std::move(setter); }

  // One request, one reply (see extension_channel.h for both shapes). Never throws.
  foundation::Json handle(const foundation::Json& request);

  // Answers requests from `fd` until the device closes it. Returns the exit status: 0 when
  // the channel closed normally.
  int serve(int fd);

 private:
  foundation::Json list();
  foundation::Json entryRequest(const std::string& op, const foundation::Json& request);
  foundation::Json render(const foundation::Json& request);
  foundation::Json backgroundEvents(const foundation::Json& request);
  // The device's locale changed: posts the locale-change notification to the widgets.
  foundation::Json localeChanged();

  const WidgetBundle& bundle_;
  const WidgetEnvironment& env_;
  EntryRenderer renderer_;
  DeviceTimeSetter setTime_;
};

// Makes the renderer of the process for the extension bundle folder the entry located (the
// device's installed copy, else the build tree's "<executable>.appex").
using EntryRendererFactory = std::function<EntryRenderer(const std::string& bundlePath)>;

// The widget-bundle entry with drawing linked in: like widgetBundleMain(bundle), and "render"
// requests are answered by the renderer `makeRenderer` gives.
int widgetBundleMain(const WidgetBundle& bundle, EntryRendererFactory makeRenderer);

}  // namespace widgetkit
