/*
 * Formats optional launch options for log lines and marks a window key, logging its root view's
 * description, or nil when it has none.
 */
#include "uikit/application.h"

namespace uikit {

std::string describeOptions(const std::optional<LaunchOptions>& options) {
  if (!options) return "nil";
  std::string text = "[";
  bool first = true;
  // Keys come out in the map's sorted order, separated by commas.
  for (const auto& [key, value] : *options) {
    if (!first) text += ", ";
    first = false;
    text += key + ": " + value;
  }
  return text + "]";
}

void UIWindow::makeKeyAndVisible() {
  key_ = true;
  log_.writeLine("[UIKit] Window made key and visible with root view " +
                 (rootView_ ? rootView_->description() : std::string("nil")));
}

}  // namespace uikit
