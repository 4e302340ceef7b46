#include "fetch_failure.h"

#include <array>
#include <string_view>

namespace simdevice {
namespace {

using foundation::Json;

// A line that tells of a failure: the words a component, or the device, uses for one.
bool tellsOfFailure(std::string_view line) {
  static constexpr std::array<std::string_view, 8> kWords = {
      "error:",    "Error:",      "failed",        "Failed",
      "Could not", "non-success", "not delivered", "No HTTP response"};
  for (std::string_view word : kWords) {
    if (line.find(word) != std::string_view::npos) return true;
  }
  return false;
}

// The line without the component's tag: "[NetworkManager BG] Task ..." -> "Task ...".
std::string untagged(const std::string& line) {
  if (line.starts_with('[')) {
    const size_t end = line.find("] ");
    if (end != std::string::npos) return line.substr(end + 2);
  }
  return line;
}

// "Task completed with error: Could not connect to the server." -> the part after the colon,
// when that part says something on its own; a status number alone keeps its sentence.
std::string reasonOf(const std::string& line) {
  const size_t colon = line.rfind(": ");
  if (colon == std::string::npos || line.size() - colon - 2 < 10) return line;
  return line.substr(colon + 2);
}

// The last web address in the lines (where the run sent its request), or null.
Json addressIn(const std::vector<std::string>& lines) {
  Json url = nullptr;
  for (const std::string& line : lines) {
    for (std::string_view scheme : {"http://", "https://"}) {
      const size_t at = line.find(scheme);
      if (at == std::string::npos) continue;
      const size_t end = line.find_first_of(" \t'\",", at);
      url = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
  }
  return url;
}

}  // namespace

Json fetchFailure(const std::string& kind,
                  const std::optional<timelineservice::RunRecord>& widgetRun,
                  const std::optional<timelineservice::RunRecord>& delivery) {
  if (!delivery) return nullptr;
  const std::string tag = "[" + kind + "]";
  bool widgets = false;
  const std::string* failed = nullptr;
  for (const std::string& line : delivery->log) {
    widgets = widgets || line.starts_with(tag);
    if (!failed && tellsOfFailure(line)) failed = &line;
  }
  if (!widgets || !failed) return nullptr;
  const std::string error = untagged(*failed);
  // The run that started the transfer came before its events.
  const bool started = widgetRun && !(delivery->at < widgetRun->at);
  return Json{{"at", foundation::iso8601(delivery->at)},
              {"error", error},
              {"why", reasonOf(error)},
              {"url", started ? addressIn(widgetRun->log) : Json(nullptr)}};
}

}  // namespace simdevice
