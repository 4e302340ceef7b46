// The affirmation widget's declaration, entry and provider. For now the provider answers every
// request with the placeholder entry, and the background-session hook only logs the events it
// receives; the daily fetch, the stored record and the locale observer come with the widget's
// own work. Called by the widget bundle and the timeline service, on the request thread.
#pragma once

#include <optional>
#include <string>

#include "foundation/date.h"
#include "foundation/json.h"
#include "widgetkit/widget.h"

namespace widgets {

// The built-in Spanish affirmation: the provider's placeholder, which the view recognises and
// replaces with the localized no-user-id text.
inline constexpr const char* kAffirmationPlaceholder =
    "Yo sé que cualquiera sería afortunado de tener mi amistad.";

struct AffirmationEntry {
  foundation::Date date;
  std::optional<std::string> affirmation;
  std::optional<std::string> colorName;
  bool hasUid = false;
};

foundation::Json toJson(const AffirmationEntry& entry);

class AffirmationProvider final : public widgetkit::TimelineProvider<AffirmationEntry> {
 public:
  explicit AffirmationProvider(const foundation::Clock& clock) : clock_(clock) {}

  const std::string placeholderAffirmation = kAffirmationPlaceholder;
  const std::string defaultColorName = "blush";

  AffirmationEntry placeholder(const widgetkit::TimelineProviderContext& context) override;
  void getSnapshot(const widgetkit::TimelineProviderContext& context,
                   SnapshotCompletion completion) override;
  void getTimeline(const widgetkit::TimelineProviderContext& context,
                   TimelineCompletion completion) override;

 private:
  const foundation::Clock& clock_;
};

class Affirmation final : public widgetkit::Widget {
 public:
  const std::string kind = "AffirmationWidget";
  const std::string backgroundSessionIdentifier = "com.calmora.app.fetchAffirmationTask";

  widgetkit::WidgetConfiguration body(const widgetkit::WidgetEnvironment& env) const override;
};

}  // namespace widgets
