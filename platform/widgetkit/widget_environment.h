// WidgetEnvironment: the services of the running widget extension that widget declarations
// hand to their providers and views: clock, calendar, locale, the store opener, the log sink,
// the reload service, the extension's string table and settings, the device's OS version and
// appearance, and the process's main queue, notification centre and background transfer
// service. The extension's entry builds the one production environment in `main`; tests build
// theirs from fakes. Every service is safe to use from any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "device/device_environment.h"
#include "foundation/calendar.h"
#include "foundation/clock.h"
#include "foundation/dispatch_queue.h"
#include "foundation/log.h"
#include "foundation/notification_center.h"
#include "foundation/property_list.h"
#include "foundation/user_defaults.h"
#include "urlsession/transfer_service.h"
#include "widgetkit/widget_center.h"

namespace widgetkit {

struct WidgetEnvironment {
  const foundation::Clock& clock;
  foundation::Calendar calendar;  // the device's zone, "today" from `clock`
  foundation::Locale locale;
  foundation::SuiteOpener& stores;
  foundation::LogSink& log;
  WidgetCenter& widgetCenter;
  // The text of a localization key in the extension's tables for `locale` (the key itself when
  // no table has it).
  std::function<std::string(std::string_view key)> localizedString;
  // The extension's Info.plist, read afresh on every call (settings may change between runs).
  std::function<foundation::PropertyListDictionary()> infoDictionary;
  device::OsVersion osVersion;
  device::Appearance appearance = device::Appearance::kLight;
  std::string deviceProfile = "iphone-13-pro-max";
  // The process's main queue (locale notifications, background-session completions), its
  // notification centre and the device's transfer service for background URL sessions.
  // Environments built for widgets that need none of them may leave them out.
  foundation::DispatchQueue* mainQueue = nullptr;
  foundation::NotificationCenter* notificationCenter = nullptr;
  urlsession::TransferService* transfers = nullptr;
};

// Whether the OS draws a widget's container background (iOS 17.0 and later). Before that, a
// widget draws a plain background of its own.
inline bool supportsContainerBackground(const device::OsVersion& os) { return os.isAtLeast(17, 0); }

// The content switch of the widget declarations: `modern()` on iOS 17.0 and later (content
// with a container background), `legacy()` before (content with a plain background).
template <typename Modern, typename Legacy>
auto byContainerBackgroundSupport(const device::OsVersion& os, Modern modern, Legacy legacy) {
  return supportsContainerBackground(os) ? modern() : legacy();
}

}  // namespace widgetkit
