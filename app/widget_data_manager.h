// WidgetDataManager: the host app's native module through which the script side publishes
// what the home-screen widgets show (user id, streak, affirmation, mood diary). Each operation
// writes one value into the shared widget store, flushes it, asks the timeline service to
// reload the widgets that read it, and settles the script's promise.
//
// The script host creates instances at will and calls them on its thread (the main queue);
// the module keeps no state but its constant names and opens the store afresh every time.
#pragma once

#include <string>

#include "foundation/json_fwd.h"
#include "foundation/log.h"
#include "foundation/user_defaults.h"
#include "scripthost/native_module.h"
#include "shared/widget_store_contract.h"
#include "widgetkit/widget_center.h"

namespace calmora {

class WidgetDataManager final : public scripthost::NativeModule {
 public:
  // Our own rejection codes, beside those the store contract fixes.
  static constexpr const char* kInvalidMoodDataCode = "INVALID_MOOD_DATA";
  static constexpr const char* kJournalDataNotStoredCode = "JOURNAL_DATA_NOT_STORED";

  WidgetDataManager(foundation::SuiteOpener& userDefaults, widgetkit::WidgetCenter& widgetCenter,
                    foundation::LogSink& log);

  // The module as the bridge offers it, its reload requests going to `widgetCenter` (which
  // must outlive every bridge it is offered to). Registered by the app's composition root.
  static scripthost::ModuleDescriptor moduleDescriptor(widgetkit::WidgetCenter& widgetCenter);

  const std::string userDefaultsSuiteName{shared::WidgetStoreContract::kSuiteName};
  const std::string streakWidgetKind{shared::WidgetKinds::kStreak};
  const std::string affirmationWidgetKind{shared::WidgetKinds::kAffirmation};
  const std::string binnacleWidgetKind{shared::WidgetKinds::kBinnacle};
  const std::string userDefaultsUidKey{shared::WidgetStoreContract::kUidKey};
  const std::string userDefaultsMoodsDataKey{shared::WidgetStoreContract::kMoodsDataKey};
  const std::string userDefaultsStreakDataKey{shared::WidgetStoreContract::kStreakDataKey};
  const std::string userDefaultsAffirmationDataKey{
      shared::WidgetStoreContract::kAffirmationDataKey};
  const std::string userDefaultsAffirmationColorKey{
      shared::WidgetStoreContract::kAffirmationColorKey};
  const std::string userDefaultsAffirmationLastFetchTimeKey{
      shared::WidgetStoreContract::kAffirmationLastFetchTimeKey};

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
  // How one record is written: its key and the kind to reload, and the texts of the log lines
  // and of the rejection, which differ between the operations.
  struct RecordWrite {
    const std::string& key;
    const std::string& kind;
    std::string serializationErrorLog;
    std::string rejectionCode;
    std::string rejectionMessage;
    std::string savedLog;
    std::string reloadedLog;
    std::string reloadedLogEnd;
  };
  // Serializes the record, stores its bytes under the key, flushes (ignoring the answer),
  // requests the kind's reload and resolves true; a record that cannot be serialized is
  // logged and rejected with the error, leaving the store as it was.
  void saveRecord(foundation::UserDefaults& store, const foundation::Json& record,
                  const RecordWrite& write, scripthost::Resolver resolver);
  void log(const std::string& message) { log_.writeLine("[WidgetDataManager] " + message); }
  scripthost::StringDictionary existingMoodMap(const foundation::UserDefaults& store) const;

  foundation::SuiteOpener& userDefaults_;
  widgetkit::WidgetCenter& widgetCenter_;
  foundation::LogSink& log_;
};

}  // namespace calmora
