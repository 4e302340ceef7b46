/*
 * Reads and writes the extension lifetime setting, using the device's duration grammar for the
 * idle time.
 */
#include "extension_lifetime.h"

#include "duration.h"

namespace timelineservice {

std::optional<ExtensionLifetime> ExtensionLifetime::parse(std::string_view text) {
  if (text == "keep") return keep();
  if (text == "fresh") return fresh();
  constexpr std::string_view kIdle = "idle=";
  if (text.substr(0, kIdle.size()) != kIdle) return std::nullopt;
  auto seconds = parseDuration(text.substr(kIdle.size()));
  // Zero ("idle=0s") is refused, so a parsed kIdle lifetime always has a positive idle time.
  if (!seconds || *seconds <= 0) return std::nullopt;
  return idle(*seconds);
}

std::string ExtensionLifetime::text() const {
  switch (mode) {
    case Mode::kKeep:
      return "keep";
    case Mode::kFresh:
      return "fresh";
    case Mode::kIdle:
      return "idle=" + durationText(idleSeconds);
  }
  // Only reached for a mode value outside the enum.
  return "keep";
}

}  // namespace timelineservice
