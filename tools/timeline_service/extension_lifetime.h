// How long the device keeps a finished widget extension process, as a setting people write
// (--extension-lifetime, a scenario step, the page): "keep", "fresh" or "idle=DURATION". Pure
// values; the processes themselves are widget_extension.h's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace timelineservice {

// How long a finished extension process lives on.
struct ExtensionLifetime {
  enum class Mode { kKeep, kFresh, kIdle };
  Mode mode = Mode::kKeep;
  double idleSeconds = 0;  // kIdle: device seconds without a request before it is ended

  static ExtensionLifetime keep() { return {}; }
  static ExtensionLifetime fresh() { return {Mode::kFresh, 0}; }
  static ExtensionLifetime idle(double seconds) { return {Mode::kIdle, seconds}; }
  // "keep", "fresh" or "idle=DURATION" (a duration as the device writes them: 90s, 15m, 1h30m).
  static std::optional<ExtensionLifetime> parse(std::string_view text);
  std::string text() const;
  bool operator==(const ExtensionLifetime&) const = default;
};

}  // namespace timelineservice
