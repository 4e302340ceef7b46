/*
 * Decides the streak widget's entry for a moment. getTimeline reads the host app's streak record
 * and both picture rotations' indices and advance dates from the shared suite. It classifies the
 * record's date against the calendar's today and yesterday and fills one entry. Only the
 * kept-today and broken states advance a rotation, and the broken state also resets the success
 * index to 0. The time-of-day slot table drives the background, the text key and the next reload
 * time; each store access opens the suite afresh and does nothing when it cannot be opened.
 */
#include "widgets/streak/streak_provider.h"

#include <array>
#include <limits>
#include <utility>

#include "foundation/json.h"

namespace widgets {
namespace {

using foundation::Date;

constexpr std::string_view kTag = "[StreakProvider] ";

// Success backgrounds are numbered 1 to 5, and fail backgrounds and messages 1 to 4, because
// pictureNumber turns indices 0..count-1 into these numbers.
constexpr int64_t kSuccessPictureCount = 5;
constexpr int64_t kFailPictureCount = 4;

// From 20:00 to midnight, a streak not kept today but not yet broken shows the burnt-down flame.
constexpr int kFlameWindowStartHour = 20;

// Each slot runs from its start hour to the next slot's; the last one ends at midnight.
struct TimeOfDaySlot {
  int startHour;
  std::string_view background;
  std::string_view textKey;
};
// Start hours must rise from a first slot at 0, because both slotForHour and nextUpdateDate rely
// on that order.
constexpr std::array<TimeOfDaySlot, 9> kSlots = {{
    {0, "streakBg_dawn", "STREAK_TEXT_00_08"},
    {8, "streakBg_morning", "STREAK_TEXT_08_10"},
    {10, "streakBg_midday", "STREAK_TEXT_10_12"},
    {12, "streakBg_afternoon", "STREAK_TEXT_12_14"},
    {14, "streakBg_lateAfternoon", "STREAK_TEXT_14_16"},
    {16, "streakBg_evening", "STREAK_TEXT_16_18"},
    {18, "streakBg_dusk", "STREAK_TEXT_18_20"},
    {20, "streakBg_night", "STREAK_TEXT_20_22"},
    {22, "streakBg_lateNight", "STREAK_TEXT_22_24"},
}};

// Keeps the last slot whose start is not after the hour; for example, hour 13 gives the slot
// starting at 12. A negative hour falls back to the first slot.
const TimeOfDaySlot& slotForHour(int hour) {
  const TimeOfDaySlot* slot = &kSlots[0];
  for (const TimeOfDaySlot& candidate : kSlots) {
    if (candidate.startHour <= hour) slot = &candidate;
  }
  return *slot;
}

// (index + 1) mod count with the remainder's sign following the index, without overflowing
// on an index that someone else stored at the top of the range.
int64_t advancedIndex(int64_t index, int64_t count) {
  // Reducing first keeps index + 1 from overflowing; for example, with count 5, max % 5 is 2, so
  // the result is 3.
  if (index == std::numeric_limits<int64_t>::max()) return (index % count + 1) % count;
  // For example, index 4 with count 5 wraps to 0.
  return (index + 1) % count;
}

// The picture number is the index plus one, in decimal.
std::string pictureNumber(int64_t index) {
  // The literal is max + 1 written out, since computing index + 1 would overflow here.
  if (index == std::numeric_limits<int64_t>::max()) return "9223372036854775808";
  return std::to_string(index + 1);
}

std::string describe(const std::optional<Date>& date) {
  return date ? foundation::logDescription(*date) : "nil";
}

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

StreakProvider::StreakProvider(StreakStoreKeys keys, foundation::Calendar calendar,
                               foundation::SuiteOpener& store, foundation::LogSink& log)
    : userDefaultsSuiteName(std::move(keys.userDefaultsSuiteName)),
      streakDataKey(std::move(keys.streakDataKey)),
      successImageIndexKey(std::move(keys.successImageIndexKey)),
      failImageIndexKey(std::move(keys.failImageIndexKey)),
      successIndexLastUpdateDateKey(std::move(keys.successIndexLastUpdateDateKey)),
      failIndexLastUpdateDateKey(std::move(keys.failIndexLastUpdateDateKey)),
      calendar_(std::move(calendar)),
      store_(store),
      log_(log) {}

void StreakProvider::log(std::string_view line) const {
  std::string text(kTag);
  text += line;
  log_.writeLine(text);
}

StreakEntry StreakProvider::placeholder() const {
  // Apart from the date, this is fixed: a kept five-day streak with the 08:00 to 10:00 background
  // and text.
  return StreakEntry{
      .date = calendar_.now(),
      .displayStreakCount = 5,
      .backgroundImageName = "streakBg_morning",
      .displayType = StreakDisplayType::successCounter,
      .failMessageKey = std::nullopt,
      .timeBasedMessageKey = "STREAK_TEXT_08_10",
      .showTimeBasedText = true,
      .flameImageName = "flame",
  };
}

void StreakProvider::getSnapshot(const std::function<void(StreakEntry)>& completion) const {
  // The background and the text follow the current hour's slot; the completion runs before the
  // method returns.
  StreakEntry entry{
      .date = calendar_.now(),
      .displayStreakCount = 10,
      .backgroundImageName = timeOfDayBackground(),
      .displayType = StreakDisplayType::successCounter,
      .failMessageKey = std::nullopt,
      .timeBasedMessageKey = timeOfDayTextKey(),
      .showTimeBasedText = true,
      .flameImageName = "flame",
  };
  log("Providing specific snapshot: 10 day streak, pending today.");
  completion(std::move(entry));
}

StreakProvider::StreakData StreakProvider::loadStreakData() const {
  // Each failure below returns an empty record (count 0, no date), which getTimeline treats as the
  // initial state.
  auto defaults = store_.open(userDefaultsSuiteName);
  if (!defaults) {
    log("Error: Could not access shared UserDefaults");
    return {};
  }
  std::optional<foundation::Bytes> bytes = defaults->data(streakDataKey);
  if (!bytes) {
    log("No serialized streak data found for key " + streakDataKey);
    return {};
  }
  foundation::Result<foundation::Json> parsed = foundation::parseJson(*bytes);
  if (!parsed) {
    log("Error deserializing streak data: " + parsed.error().description());
    return {};
  }
  const foundation::Json& object = *parsed;
  if (!object.is_object()) {
    log("Failed to cast deserialized object to [String: Any]");
    return {};
  }

  StreakData data;
  if (auto it = object.find("count"); it != object.end()) {
    // When exactInteger yields nothing, the count stays 0.
    data.count = foundation::exactInteger(*it).value_or(0);
  }
  std::optional<double> seconds;
  if (auto it = object.find("timestamp"); it != object.end())
    seconds = foundation::numberValue(*it);
  // A zero, negative or missing timestamp, or one numberValue cannot read, leaves the date absent,
  // so the record reads as never kept even when it has a count.
  if (seconds && *seconds > 0) {
    data.lastStreakDate = Date::fromSecondsSince1970(*seconds);
  } else {
    log("Timestamp missing or invalid in deserialized streak data");
  }
  log("Deserialized streakCount: " + std::to_string(data.count) +
      ", lastStreakDate: " + describe(data.lastStreakDate));
  return data;
}

std::optional<Date> StreakProvider::readIndexUpdateDate(std::string_view key) const {
  auto defaults = store_.open(userDefaultsSuiteName);
  if (!defaults) return std::nullopt;
  std::optional<foundation::PropertyListValue> value = defaults->object(key);
  // Only a stored date value counts; a value of any other type reads as no advance yet.
  if (!value || !value->asDate()) return std::nullopt;
  return *value->asDate();
}

void StreakProvider::writeInteger(std::string_view key, int64_t value) const {
  // Writes are dropped silently when the suite cannot be opened.
  if (auto defaults = store_.open(userDefaultsSuiteName)) defaults->setInteger(key, value);
}

void StreakProvider::writeDate(std::string_view key, Date value) const {
  if (auto defaults = store_.open(userDefaultsSuiteName)) {
    defaults->set(key, foundation::PropertyListValue::date(value));
  }
}

// The number shown is the index after today's advance, so that a day shows one picture from its
// first refresh to its last instead of switching after the first one.
int64_t StreakProvider::rotatedPicture(const PictureRotation& rotation, int64_t storedIndex,
                                       const std::optional<Date>& advancedOn, Date now) const {
  // Only the day of the stored date matters: an advance at 23:00 still counts as today until the
  // calendar's midnight.
  if (advancedOn && calendar_.isDateInToday(*advancedOn)) {
    log(std::string(rotation.logLead) + " already updated today.");
    return storedIndex;
  }
  // The new index and now are both written before returning, so later refreshes on the same day
  // take the early return above.
  const int64_t shown = advancedIndex(storedIndex, rotation.pictureCount);
  writeInteger(rotation.indexKey, shown);
  writeDate(rotation.dateKey, now);
  log(std::string(rotation.logLead) + " updated: " + std::to_string(storedIndex) + " -> " +
      std::to_string(shown) + ".");
  return shown;
}

std::string StreakProvider::timeOfDayBackground() const {
  return std::string(slotForHour(calendar_.hour(calendar_.now())).background);
}

std::string StreakProvider::timeOfDayTextKey() const {
  return std::string(slotForHour(calendar_.hour(calendar_.now())).textKey);
}

Date StreakProvider::nextUpdateDate(Date now) const {
  const int hour = calendar_.hour(now);
  for (const TimeOfDaySlot& slot : kSlots) {
    // For example, at 13:xx the first start after 13 is 14, so the reload is the 14 slot's start
    // today. From 22:00 on, no start is later, and the loop falls through to the next day's start.
    if (hour < slot.startHour) return calendar_.bySettingHour(slot.startHour, now);
  }
  return calendar_.startOfDay(calendar_.addingDays(now, 1));
}

void StreakProvider::getTimeline(const std::function<void(StreakTimeline)>& completion) const {
  const Date now = calendar_.now();

  const StreakData streak = loadStreakData();

  // Each value through its own freshly opened store, whatever the state turns out to be.
  int64_t successIndex = 0;
  int64_t failIndex = 0;
  // When the suite cannot be opened, the index stays 0.
  if (auto defaults = store_.open(userDefaultsSuiteName))
    successIndex = defaults->integer(successImageIndexKey);
  if (auto defaults = store_.open(userDefaultsSuiteName))
    failIndex = defaults->integer(failImageIndexKey);
  const std::optional<Date> successAdvanced = readIndexUpdateDate(successIndexLastUpdateDateKey);
  const std::optional<Date> failAdvanced = readIndexUpdateDate(failIndexLastUpdateDateKey);

  const bool hasDate = streak.lastStreakDate.has_value();
  // Today takes precedence over yesterday, so at most one of the three flags is set, and none is
  // set without a date.
  const bool isActiveToday = hasDate && calendar_.isDateInToday(*streak.lastStreakDate);
  const bool isActiveYesterday =
      hasDate && !isActiveToday && calendar_.isDateInYesterday(*streak.lastStreakDate);
  // Dates after today land here too: a record from the future cannot be a kept streak.
  const bool isStreakBrokenBeforeYesterday = hasDate && !isActiveToday && !isActiveYesterday;

  const int hour = calendar_.hour(now);
  // A calendar hour is always below 24, so the window runs from 20:00 to midnight.
  const bool isWithinTimeWindow = hour >= kFlameWindowStartHour && hour < 24;

  StreakEntry entry;
  entry.date = now;
  entry.flameImageName = "flame";
  if (isActiveToday) {
    entry.displayStreakCount = streak.count;
    entry.displayType = StreakDisplayType::successCounter;
    const int64_t shown = rotatedPicture({successImageIndexKey, successIndexLastUpdateDateKey,
                                          kSuccessPictureCount, "Maintained Today. Index"},
                                         successIndex, successAdvanced, now);
    // For example, a stored index of 2 not yet advanced today becomes 3 and shows
    // streakBg_success4.
    entry.backgroundImageName = "streakBg_success" + pictureNumber(shown);
    entry.showTimeBasedText = false;
  } else if (isActiveYesterday) {
    entry.displayStreakCount = streak.count;
    entry.displayType = StreakDisplayType::successCounter;
    entry.backgroundImageName = timeOfDayBackground();
    entry.timeBasedMessageKey = timeOfDayTextKey();
    entry.showTimeBasedText = true;
    log("Active Yesterday, Not Today.");
  } else if (!hasDate) {
    entry.displayStreakCount = 0;
    entry.displayType = StreakDisplayType::failMessage;
    entry.backgroundImageName = timeOfDayBackground();
    entry.timeBasedMessageKey = timeOfDayTextKey();
    entry.showTimeBasedText = true;
    log("Initial State.");
  } else {
    entry.displayStreakCount = 0;
    entry.displayType = StreakDisplayType::failMessage;
    const int64_t shown = rotatedPicture({failImageIndexKey, failIndexLastUpdateDateKey,
                                          kFailPictureCount, "Streak Broken. Fail Index"},
                                         failIndex, failAdvanced, now);
    // The background and the message share one number; for example, index 0 gives streakBg_fail1
    // and STREAK_FAIL_MESSAGE_1.
    entry.backgroundImageName = "streakBg_fail" + pictureNumber(shown);
    entry.failMessageKey = "STREAK_FAIL_MESSAGE_" + pictureNumber(shown);
    entry.showTimeBasedText = false;
    // Runs on every broken-state refresh, so the next kept day, unless the success rotation
    // already advanced that day, moves the index to 1 and shows streakBg_success2.
    writeInteger(successImageIndexKey, 0);
    log("Resetting success image index to 0 due to broken streak.");
  }

  // Only the active-yesterday and initial states qualify, and from 20:00 on this replaces the
  // flame set above.
  if (!isActiveToday && isWithinTimeWindow && !isStreakBrokenBeforeYesterday) {
    entry.flameImageName = "flameEnd";
    log("Setting flame to flameEnd (Optimized Check: !isActiveToday && isWithinTimeWindow && "
        "!isStreakBrokenBeforeYesterday)");
  }

  const Date next = nextUpdateDate(now);
  log("Timeline generated. Entry: Count=" + std::to_string(entry.displayStreakCount) +
      ", Bg=" + entry.backgroundImageName + ", Type=" + std::string(caseName(entry.displayType)) +
      ", ShowTimeText=" + boolText(entry.showTimeBasedText) + ", Flame=" + entry.flameImageName +
      ". Next update: " + foundation::logDescription(next));

  // Each timeline holds exactly one entry, and the completion runs before getTimeline returns.
  completion(StreakTimeline{.entries = {std::move(entry)}, .reloadAfter = next});
}

}  // namespace widgets
