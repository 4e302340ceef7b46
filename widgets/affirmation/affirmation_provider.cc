/*
 * Builds the affirmation widget's snapshot and timeline from injected services. getSnapshot always
 * returns the fixed placeholder entry. getTimeline reads the stored user id. With one, it checks
 * readLastFetchTime, may start a fetch and record the time, and then builds two entries from
 * readStoredAffirmation. Without one, it builds two entries from the localized no-uid text. Every
 * timeline reloads at nextUpdateDate, and every step writes a kTag-prefixed line to the log sink.
 */
#include "widgets/affirmation/affirmation_provider.h"

#include <utility>

#include "foundation/json.h"

namespace widgets {
namespace {

using foundation::Date;

constexpr std::string_view kTag = "[AffirmationProvider] ";

}  // namespace

AffirmationProvider::AffirmationProvider(foundation::Calendar calendar,
                                         foundation::SuiteOpener& store, foundation::LogSink& log,
                                         LocalizedString localizedString,
                                         std::function<void()> fetchAffirmation)
    : calendar_(std::move(calendar)),
      store_(store),
      log_(log),
      localizedString_(std::move(localizedString)),
      fetchAffirmation_(std::move(fetchAffirmation)) {}

// Each line is written as kTag followed by the text, in a single writeLine call.
void AffirmationProvider::log(std::string_view line) const {
  std::string text(kTag);
  text += line;
  log_.writeLine(text);
}

AffirmationEntry AffirmationProvider::placeholder() const {
  return AffirmationEntry{calendar_.now(), placeholderAffirmation, defaultColorName,
                          /*hasUid=*/false};
}

void AffirmationProvider::getSnapshot(
    const std::function<void(AffirmationEntry)>& completion) const {
  log("Providing snapshot with forced placeholder data.");
  completion(placeholder());
}

// An unopenable suite, a missing key or a value that is not a date all read as "no fetch yet",
// which makes getTimeline fetch.
std::optional<Date> AffirmationProvider::readLastFetchTime() const {
  auto defaults = store_.open(userDefaultsSuiteName);
  if (!defaults) return std::nullopt;
  std::optional<foundation::PropertyListValue> value = defaults->object(affirmationLastFetchKey);
  if (!value || !value->asDate()) return std::nullopt;
  return *value->asDate();
}

AffirmationProvider::StoredAffirmation AffirmationProvider::readStoredAffirmation() const {
  std::optional<foundation::Bytes> bytes;
  if (auto defaults = store_.open(userDefaultsSuiteName))
    bytes = defaults->data(affirmationDataKey);
  if (!bytes) {
    log("No serialized affirmation data found for key " + affirmationDataKey);
    return {};
  }
  foundation::Result<foundation::Json> parsed = foundation::parseJson(*bytes);
  if (!parsed) {
    log("Error deserializing affirmation data: " + parsed.error().description());
    return {};
  }
  const foundation::Json& object = *parsed;
  // The record must be a JSON object whose every value is a string. A single other value, for
  // example {"text":"Hi","color":3}, rejects the whole record, and the caller falls back to the
  // placeholder text and default colour.
  bool allStrings = object.is_object();
  for (auto it = object.begin(); allStrings && it != object.end(); ++it) {
    allStrings = it->is_string();
  }
  if (!allStrings) {
    log("Failed to cast deserialized affirmation object to [String: String]");
    return {};
  }
  StoredAffirmation stored;
  // Either key may be missing; a missing one stays nullopt and is logged as nil.
  if (auto it = object.find("text"); it != object.end()) stored.text = it->get<std::string>();
  if (auto it = object.find("color"); it != object.end()) stored.color = it->get<std::string>();
  log("Deserialized affirmation: Text='" + stored.text.value_or("nil") + "', Color='" +
      stored.color.value_or("nil") + "'");
  return stored;
}

// Adding a day before taking the start of day gives the next midnight in the calendar's zone:
// 15:00 on the 3rd gives 00:00 on the 4th, and 00:00 on the 3rd also gives 00:00 on the 4th.
Date AffirmationProvider::nextUpdateDate(Date now) const {
  return calendar_.startOfDay(calendar_.addingDays(now, 1));
}

void AffirmationProvider::getTimeline(
    const std::function<void(AffirmationTimeline)>& completion) const {
  const Date now = calendar_.now();
  const Date next = nextUpdateDate(now);

  std::optional<std::string> uid;
  if (auto defaults = store_.open(userDefaultsSuiteName))
    uid = defaults->string(userDefaultsUidKey);
  // Blanks count as an id: only an absent or empty value does not.
  const bool hasUid = uid && !uid->empty();

  AffirmationTimeline timeline;
  timeline.reloadAfter = next;
  if (hasUid) {
    log("Found UID: " + *uid + ". Checking fetch condition.");
    const std::optional<Date> lastFetch = readLastFetchTime();
    bool fetch = false;
    if (!lastFetch) {
      log("No last fetch time found in UserDefaults.");
      log("DECISION: Fetching new affirmation (first time).");
      fetch = true;
    } else {
      // Days are compared by the calendar, so a fetch at 23:59 and a call at 00:01 count as
      // different days and fetch again.
      const bool sameDay = calendar_.isDate(*lastFetch, now);
      log("Found last fetch time: " + foundation::logDescription(*lastFetch) +
          ". Is same day as now? " + (sameDay ? "true" : "false"));
      if (!sameDay) {
        log("DECISION: Fetching new affirmation (last fetch was different day).");
        fetch = true;
      } else {
        log("DECISION: Skipping fetch (last fetch was today).");
      }
    }
    if (fetch) {
      log("---> Initiating NetworkManager.shared.fetchAffirmation()");
      // The fetch is only started here. readStoredAffirmation below still sees the record from
      // before it, so a new result reaches the widget through a later reload.
      if (fetchAffirmation_) fetchAffirmation_();
      // Stored whatever the fetch turns out to be: a failed one waits for the next day.
      if (auto defaults = store_.open(userDefaultsSuiteName)) {
        defaults->set(affirmationLastFetchKey, foundation::PropertyListValue::date(now));
      }
      log("Saved current time " + foundation::logDescription(now) + " as last fetch time.");
    }

    const StoredAffirmation stored = readStoredAffirmation();
    // An empty stored text counts as missing and gets the placeholder. An empty stored colour is
    // kept, because only an absent one falls back to defaultColorName.
    const std::string text =
        stored.text && !stored.text->empty() ? *stored.text : placeholderAffirmation;
    const std::string color = stored.color.value_or(defaultColorName);
    // Both entries carry the same text and colour; the second marks the midnight at which
    // reloadAfter asks for a new timeline.
    timeline.entries = {AffirmationEntry{now, text, color, /*hasUid=*/true},
                        AffirmationEntry{next, text, color, /*hasUid=*/true}};
  } else {
    log("UID missing or empty. Displaying placeholder affirmation.");
    const std::string text =
        localizedString_ ? localizedString_(kPlaceholderNoUidKey) : kPlaceholderNoUidKey;
    timeline.entries = {AffirmationEntry{now, text, defaultColorName, /*hasUid=*/false},
                        AffirmationEntry{next, text, defaultColorName, /*hasUid=*/false}};
  }

  log("Provided timeline with " + std::to_string(timeline.entries.size()) +
      " entries. Next update at " + foundation::logDescription(next) + ".");
  completion(std::move(timeline));
}

}  // namespace widgets
