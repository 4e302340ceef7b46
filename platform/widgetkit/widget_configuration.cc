/*
 * Builds the errors for broken provider contracts and implements WidgetConfiguration's modifiers
 * and request forwarding. Each modifier copies the configuration and changes one field, leaving
 * the original as it was, while the copy shares the same requests object through its shared
 * pointer. The placeholder, snapshot and timeline requests go straight to that object. Background
 * session events reach the stored handler only when the identifier matches.
 */
#include "widgetkit/widget_configuration.h"

#include <algorithm>

namespace widgetkit {

namespace widgetKitError {

foundation::Error completionNotCalled(std::string_view what) {
  return foundation::Error{
      kWidgetKitErrorDomain, kCompletionNotCalled,
      std::string(what) + ": the completion was not called before the request returned"};
}

foundation::Error completionCalledTwice(std::string_view what, int calls) {
  return foundation::Error{
      kWidgetKitErrorDomain, kCompletionCalledTwice,
      std::string(what) + ": the completion was called " + std::to_string(calls) + " times"};
}

foundation::Error providerFailed(std::string_view what, const std::exception* e) {
  return foundation::Error{kWidgetKitErrorDomain, kProviderFailed,
                           std::string(what) + ": the provider failed" +
                               (e ? std::string(": ") + e->what() : std::string())};
}

}  // namespace widgetKitError

WidgetConfiguration WidgetConfiguration::configurationDisplayName(std::string key) const {
  WidgetConfiguration copy = *this;
  copy.displayNameKey_ = std::move(key);
  return copy;
}

WidgetConfiguration WidgetConfiguration::description(std::string key) const {
  WidgetConfiguration copy = *this;
  copy.descriptionKey_ = std::move(key);
  return copy;
}

WidgetConfiguration WidgetConfiguration::supportedFamilies(
    std::vector<WidgetFamily> families) const {
  WidgetConfiguration copy = *this;
  // The given list replaces the defaults; repeats are dropped by checking the copy's own list,
  // keeping first order, so {medium, small, medium} gives {medium, small}.
  copy.families_.clear();
  for (WidgetFamily f : families) {
    if (!copy.supports(f)) copy.families_.push_back(f);
  }
  return copy;
}

WidgetConfiguration WidgetConfiguration::onBackgroundURLSessionEvents(
    std::string matchingIdentifier, BackgroundURLSessionEventsHandler handler) const {
  WidgetConfiguration copy = *this;
  copy.sessionId_ = std::move(matchingIdentifier);
  copy.sessionHandler_ = std::move(handler);
  return copy;
}

bool WidgetConfiguration::supports(WidgetFamily family) const {
  return std::find(families_.begin(), families_.end(), family) != families_.end();
}

foundation::Result<ServedEntry> WidgetConfiguration::placeholder(
    const TimelineProviderContext& context) const {
  return requests_->placeholder(context);
}

foundation::Result<ServedEntry> WidgetConfiguration::snapshot(
    const TimelineProviderContext& context) const {
  return requests_->snapshot(context);
}

foundation::Result<ServedTimeline> WidgetConfiguration::timeline(
    const TimelineProviderContext& context) const {
  return requests_->timeline(context);
}

bool WidgetConfiguration::handleBackgroundURLSessionEvents(const std::string& identifier,
                                                           std::function<void()> completion) const {
  // Returns false without touching `completion` when no identifier was set, it differs, or the
  // handler is empty.
  if (!sessionId_ || *sessionId_ != identifier || !sessionHandler_) return false;
  // The handler takes ownership of the completion and decides when to call it.
  sessionHandler_(identifier, std::move(completion));
  return true;
}

}  // namespace widgetkit
