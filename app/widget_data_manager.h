// WidgetDataManager: the host app's native module through which the script side publishes
// what the home-screen widgets show (user id, streak, affirmation, mood diary). Each operation
// writes one value into the shared widget store, flushes it, asks the timeline service to
// reload the widgets that read it, and settles the script's promise.
//
// The script host creates instances at will and calls them on its thread (the main queue);
// the module keeps no state but its constant names and opens the store afresh every time.
#pragma once

#include <string>

#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/user_defaults.h"
#include "scripthost/native_module.h"
#include "widgetkit/widget_center.h"

namespace calmora {

class WidgetDataManager final : public scripthost::NativeModule {
 public:
  // Our own rejection codes, beside those the store contract fixes.
  static constexpr const char* kInvalidMoodDataCode = "INVALID_MOOD_DATA";
  static constexpr const char* kJournalDataNotStoredCode = "JOURNAL_DATA_NOT_STORED";

  WidgetDataManager(foundation::SuiteOpener& userDefaults, widgetkit::WidgetCenter& widgetCenter,
                    foundation::LogSink& log);

  const std::string userDefaultsSuiteName = "group.com.calmora.calmorapp.widgets";
  const std::string streakWidgetKind = "StreakWidget";
  const std::string affirmationWidgetKind = "AffirmationWidget";
  const std::string binnacleWidgetKind = "Binnacle";
  const std::string userDefaultsUidKey = "sharedUid";
  const std::string userDefaultsMoodsDataKey = "moodsDataKey";
  const std::string userDefaultsStreakDataKey = "streakData";
  const std::string userDefaultsAffirmationDataKey = "affirmationData";
  const std::string userDefaultsAffirmationColorKey = "affirmationColor";
  const std::string userDefaultsAffirmationLastFetchTimeKey = "affirmationLastFetchTime";

  // No widget reads journal data and no key holds it, so this always rejects: reporting
  // success would tell the script something was saved that never was.
  void updateJournalData(foundation::Json journalData, scripthost::Resolver resolver);
  void updateStreakData(int64_t streakCount, double lastStreakTimestamp,
                        scripthost::Resolver resolver);
  // Merges into the map already stored (read back from its JSON bytes), day by day.
  void updateBinnacleMoodData(scripthost::StringDictionary moodData, scripthost::Resolver resolver);
  void saveUid(std::string uid, scripthost::Resolver resolver);
  void deleteUid(scripthost::Resolver resolver);
  void updateAffirmationData(std::string affirmationText, std::string affirmationColor,
                             scripthost::Resolver resolver);
  void clearAllWidgetData(scripthost::Resolver resolver);

 private:
  void log(const std::string& message) { log_.writeLine("[WidgetDataManager] " + message); }
  scripthost::StringDictionary existingMoodMap(const foundation::UserDefaults& store) const;

  foundation::SuiteOpener& userDefaults_;
  widgetkit::WidgetCenter& widgetCenter_;
  foundation::LogSink& log_;
};

}  // namespace calmora
