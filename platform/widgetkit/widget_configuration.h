// Widget configurations: what a widget declaration's body gives the platform. A static or an
// intent configuration ties a kind to a provider and to the content that turns an entry into a
// view, and carries the gallery texts (localization keys), the supported families and the hook
// for background URL session events.
//
// This is also where the platform enforces the provider contract: each completion is called
// exactly once, before the request returns. A request that breaks it (no call, a second call,
// a call after returning, an exception) fails with an Error of kWidgetKitErrorDomain, and the
// timeline service keeps the widget's placeholder. Configurations are immutable values; the
// requests may be made from any thread, as the provider allows.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/error.h"
#include "foundation/json_fwd.h"
#include "widgetkit/timeline.h"
#include "widgetkit/timeline_provider.h"
#include "widgetkit/widget_family.h"

namespace swiftui {
class View;  // swiftui/view.h; a declaration that passes content includes it
}  // namespace swiftui

namespace widgetkit {

inline constexpr const char* kWidgetKitErrorDomain = "WidgetKitErrorDomain";
enum WidgetKitErrorCode : int {
  kCompletionNotCalled = 1,    // the provider returned without calling its completion
  kCompletionCalledTwice = 2,  // ... or called it more than once
  kProviderFailed = 3,         // the provider threw
};
// The errors of kWidgetKitErrorDomain; `what` names the request, e.g. "StreakWidget getTimeline".
namespace widgetKitError {
foundation::Error completionNotCalled(std::string_view what);
foundation::Error completionCalledTwice(std::string_view what, int calls);
// `e`: what the provider threw, when it was an exception.
foundation::Error providerFailed(std::string_view what, const std::exception* e);
}  // namespace widgetKitError

// An entry as the service keeps it once the provider delivered it.
struct ServedEntry {
  foundation::Date date;
  foundation::JsonBox json;  // the entry's toJson
  // The configuration's content for this entry; empty when the declaration has no content.
  std::function<swiftui::View()> view;
};

struct ServedTimeline {
  std::vector<ServedEntry> entries;
  TimelineReloadPolicy policy = TimelineReloadPolicy::never();
};

// The handler of `onBackgroundURLSessionEvents`: gets the session identifier and the completion
// to call once the session's events are handled (possibly later, on another thread).
using BackgroundURLSessionEventsHandler =
    std::function<void(const std::string& identifier, std::function<void()> completion)>;

// The three requests behind a configuration, with the entry type erased.
class WidgetRequests {
 public:
  virtual ~WidgetRequests() = default;
  virtual foundation::Result<ServedEntry> placeholder(const TimelineProviderContext& c) const = 0;
  virtual foundation::Result<ServedEntry> snapshot(const TimelineProviderContext& c) const = 0;
  virtual foundation::Result<ServedTimeline> timeline(const TimelineProviderContext& c) const = 0;
};

class WidgetConfiguration {
 public:
  enum class Type { kStatic, kIntent };

  WidgetConfiguration(Type type, std::string kind, std::shared_ptr<const WidgetRequests> requests)
      : type_(type), kind_(std::move(kind)), requests_(std::move(requests)) {}

  // Modifiers of the declaration's body; each returns the changed configuration.
  WidgetConfiguration configurationDisplayName(std::string localizationKey) const;
  WidgetConfiguration description(std::string localizationKey) const;
  WidgetConfiguration supportedFamilies(std::vector<WidgetFamily> families) const;
  WidgetConfiguration onBackgroundURLSessionEvents(std::string matchingIdentifier,
                                                   BackgroundURLSessionEventsHandler handler) const;

  Type type() const { return type_; }
  const std::string& kind() const { return kind_; }
  const std::string& displayNameKey() const { return displayNameKey_; }
  const std::string& descriptionKey() const { return descriptionKey_; }
  // Every family of the platform unless the declaration narrowed them, in declaration order.
  const std::vector<WidgetFamily>& families() const { return families_; }
  bool supports(WidgetFamily family) const;

  // The service's requests. Each fails when the provider broke its contract.
  foundation::Result<ServedEntry> placeholder(const TimelineProviderContext& context) const;
  foundation::Result<ServedEntry> snapshot(const TimelineProviderContext& context) const;
  foundation::Result<ServedTimeline> timeline(const TimelineProviderContext& context) const;

  // The session identifier the widget's handler matches; nothing when it has none.
  const std::optional<std::string>& backgroundSessionIdentifier() const { return sessionId_; }
  // Hands the session's events to the handler when `identifier` matches; false otherwise.
  bool handleBackgroundURLSessionEvents(const std::string& identifier,
                                        std::function<void()> completion) const;

 private:
  Type type_;
  std::string kind_;
  std::shared_ptr<const WidgetRequests> requests_;
  std::string displayNameKey_;
  std::string descriptionKey_;
  std::vector<WidgetFamily> families_ = {WidgetFamily::kSystemSmall, WidgetFamily::kSystemMedium};
  std::optional<std::string> sessionId_;
  BackgroundURLSessionEventsHandler sessionHandler_;
};

// The completion a request hands its provider, and the check that it was called exactly once
// before the request returned. Calls after `finish` are dropped: the service has moved on.
template <typename T>
class CompletionCheck {
 public:
  CompletionCheck() : state_(std::make_shared<State>()) {}

  std::function<void(T)> completion() const {
    return [state = state_](T value) {
      std::lock_guard lock(state->mutex);
      if (state->finished) return;
      if (++state->calls == 1) state->value.emplace(std::move(value));
    };
  }

  // `what` names the request in the error, e.g. "StreakWidget getTimeline".
  foundation::Result<T> finish(std::string_view what) const {
    std::lock_guard lock(state_->mutex);
    state_->finished = true;
    if (state_->calls == 0) {
      return widgetKitError::completionNotCalled(what);
    }
    if (state_->calls > 1) {
      return widgetKitError::completionCalledTwice(what, state_->calls);
    }
    return std::move(*state_->value);
  }

 private:
  struct State {
    std::mutex mutex;
    int calls = 0;
    bool finished = false;
    std::optional<T> value;
  };
  std::shared_ptr<State> state_;
};

namespace internal {

template <TimelineEntry E>
ServedEntry serve(const E& entry, const std::function<swiftui::View(const E&)>& content) {
  ServedEntry served{entry.date, toJson(entry), {}};
  if (content) served.view = [content, entry]() { return content(entry); };
  return served;
}

template <TimelineEntry E>
ServedTimeline serve(const Timeline<E>& timeline,
                     const std::function<swiftui::View(const E&)>& content) {
  ServedTimeline served;
  served.policy = timeline.policy;
  for (const E& e : timeline.entries) served.entries.push_back(serve(e, content));
  return served;
}

// Runs one request of a provider, turning a throw into an Error so that nothing crosses the
// platform boundary.
template <typename T, typename Call>
foundation::Result<T> guarded(std::string_view what, Call call) {
  try {
    return call();
  } catch (const std::exception& e) {
    return widgetKitError::providerFailed(what, &e);
  } catch (...) {
    return widgetKitError::providerFailed(what, nullptr);
  }
}

// Asks the provider through `ask(completion)`, then checks the completion contract.
template <typename T, typename Ask>
foundation::Result<T> askOnce(std::string_view what, Ask ask) {
  CompletionCheck<T> check;
  ask(check.completion());
  return check.finish(what);
}

// How a request reaches a provider: a static provider gets the context alone, an intent
// provider also a fresh configuration intent with every request.
struct StaticCalls {
  template <typename P, typename Done>
  static void snapshot(P& provider, const TimelineProviderContext& c, Done done) {
    provider.getSnapshot(c, done);
  }
  template <typename P, typename Done>
  static void timeline(P& provider, const TimelineProviderContext& c, Done done) {
    provider.getTimeline(c, done);
  }
};

struct IntentCalls {
  template <typename P, typename Done>
  static void snapshot(P& provider, const TimelineProviderContext& c, Done done) {
    typename P::Configuration configuration;
    provider.getSnapshot(configuration, c, done);
  }
  template <typename P, typename Done>
  static void timeline(P& provider, const TimelineProviderContext& c, Done done) {
    typename P::Configuration configuration;
    provider.getTimeline(configuration, c, done);
  }
};

template <typename Provider, typename Calls>
class ProviderRequests final : public WidgetRequests {
 public:
  using E = typename Provider::Entry;
  ProviderRequests(std::string kind, std::shared_ptr<Provider> provider,
                   std::function<swiftui::View(const E&)> content)
      : kind_(std::move(kind)), provider_(std::move(provider)), content_(std::move(content)) {}

  foundation::Result<ServedEntry> placeholder(const TimelineProviderContext& c) const override {
    return guarded<ServedEntry>(kind_ + " placeholder", [&]() -> foundation::Result<ServedEntry> {
      return serve(provider_->placeholder(c), content_);
    });
  }
  foundation::Result<ServedEntry> snapshot(const TimelineProviderContext& c) const override {
    std::string what = kind_ + " getSnapshot";
    return guarded<ServedEntry>(what, [&]() -> foundation::Result<ServedEntry> {
      auto entry = askOnce<E>(what, [&](auto done) { Calls::snapshot(*provider_, c, done); });
      if (!entry) return entry.error();
      return serve(*entry, content_);
    });
  }
  foundation::Result<ServedTimeline> timeline(const TimelineProviderContext& c) const override {
    std::string what = kind_ + " getTimeline";
    return guarded<ServedTimeline>(what, [&]() -> foundation::Result<ServedTimeline> {
      auto timeline =
          askOnce<Timeline<E>>(what, [&](auto done) { Calls::timeline(*provider_, c, done); });
      if (!timeline) return timeline.error();
      return serve(*timeline, content_);
    });
  }

 private:
  std::string kind_;
  std::shared_ptr<Provider> provider_;
  std::function<swiftui::View(const E&)> content_;
};

}  // namespace internal

// Declaring a configuration turns its entries into JSON: the unit that does includes
// foundation/json.h.

// A configuration without user-editable options. `Provider` derives from
// TimelineProvider<Entry>. `content` may be empty while a widget has no view yet.
template <typename Provider>
WidgetConfiguration StaticConfiguration(
    std::string kind, std::shared_ptr<Provider> provider,
    std::function<swiftui::View(const typename Provider::Entry&)> content) {
  auto requests = std::make_shared<internal::ProviderRequests<Provider, internal::StaticCalls>>(
      kind, std::move(provider), std::move(content));
  return WidgetConfiguration(WidgetConfiguration::Type::kStatic, std::move(kind),
                             std::move(requests));
}

// A configuration whose requests carry a configuration intent of the provider's intent type.
// `Provider` derives from IntentTimelineProvider<Entry, Intent>.
template <typename Provider>
WidgetConfiguration IntentConfiguration(
    std::string kind, std::shared_ptr<Provider> provider,
    std::function<swiftui::View(const typename Provider::Entry&)> content) {
  auto requests = std::make_shared<internal::ProviderRequests<Provider, internal::IntentCalls>>(
      kind, std::move(provider), std::move(content));
  return WidgetConfiguration(WidgetConfiguration::Type::kIntent, std::move(kind),
                             std::move(requests));
}

}  // namespace widgetkit
