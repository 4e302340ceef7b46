/*
 * Implements the widget module's operations and registers them with the script host. Each record
 * operation opens the shared suite afresh and builds a JSON record. It then passes the record to
 * saveRecord with a RecordWrite that names the key, the widget kind and its texts; saveRecord
 * serializes, stores, flushes, reloads that kind and settles the promise. The mood operation first
 * reads the stored map back through existingMoodMap and merges the new days into it. The id and
 * clearing operations touch plain keys and reload every timeline. moduleDescriptor binds each
 * method for the bridge.
 */
#include "app/widget_data_manager.h"

#include <utility>

#include "foundation/json.h"
#include "foundation/property_list.h"

namespace calmora {
namespace {

using foundation::Json;
using foundation::PropertyListValue;
using scripthost::Resolver;
using scripthost::StringDictionary;

// Copies every pair as a JSON string member; an empty map gives the empty object {}.
Json toJsonObject(const StringDictionary& map) {
  Json object = Json::object();
  for (const auto& [key, value] : map) object[key] = value;
  return object;
}

// A stored map counts only when every member is a string, as the mood diary reads it.
std::optional<StringDictionary> stringMap(const Json& object) {
  // Any non-object, such as a stored array, yields no map at all.
  if (!object.is_object()) return std::nullopt;
  StringDictionary map;
  for (const auto& [key, value] : object.items()) {
    // All or nothing: {"a":"x","b":3} discards "a" as well, not just "b".
    if (!value.is_string()) return std::nullopt;
    map[key] = value.get<std::string>();
  }
  return map;
}

// Same all-or-nothing rule for a property-list dictionary, whose non-string values have no
// asString.
std::optional<StringDictionary> stringMap(const foundation::PropertyListDictionary& dictionary) {
  StringDictionary map;
  for (const auto& [key, value] : dictionary) {
    const std::string* text = value.asString();
    if (!text) return std::nullopt;
    map[key] = *text;
  }
  return map;
}

}  // namespace

// Holds only references, so the opener, center and sink must outlive the instance.
WidgetDataManager::WidgetDataManager(foundation::SuiteOpener& userDefaults,
                                     widgetkit::WidgetCenter& widgetCenter,
                                     foundation::LogSink& log)
    : userDefaults_(userDefaults), widgetCenter_(widgetCenter), log_(log) {}

void WidgetDataManager::saveRecord(foundation::UserDefaults& store, const Json& record,
                                   const RecordWrite& write, Resolver resolver) {
  // Serializing before any write means a failure leaves the store untouched.
  auto bytes = foundation::serializeJson(record);
  if (!bytes.ok()) {
    // The log gets the error's description; the promise gets its localized description plus the
    // error itself.
    log(write.serializationErrorLog + bytes.error().description());
    return resolver.reject(write.rejectionCode,
                           write.rejectionMessage + bytes.error().localizedDescription,
                           bytes.error());
  }
  // Stored as data bytes of the JSON text, the form existingMoodMap parses back.
  store.set(write.key, PropertyListValue::data(std::move(bytes).value()));
  log(write.savedLog + write.key);

  store.synchronize();  // the answer is not part of these operations' results
  // Only the widget kind named by the write is reloaded, not every timeline.
  widgetCenter_.reloadTimelines(write.kind);
  log(write.reloadedLog + write.kind + write.reloadedLogEnd);
  // Resolves true even when synchronize reported failure.
  resolver.resolve(true);
}

// Both arguments go unused; every call rejects.
void WidgetDataManager::updateJournalData(Json journalData, Resolver resolver) {
  log("updateJournalData: journal data is not stored for the widgets; nothing was written.");
  resolver.reject(kJournalDataNotStoredCode, "Los datos del diario no se guardan para los widgets");
}

void WidgetDataManager::updateStreakData(int64_t streakCount, double lastStreakTimestamp,
                                         Resolver resolver) {
  // Opened on every call; if the suite cannot be opened, the call rejects before anything is built
  // or logged.
  auto store = userDefaults_.open(userDefaultsSuiteName);
  if (!store) {
    return resolver.reject("ERROR_SHARED_STORAGE",
                           "No se pudo acceder al almacenamiento compartido para streak");
  }
  // For count 5 and timestamp 100.5 this is {"count":5,"timestamp":100.5}, stored as one data
  // value.
  Json record = {{"count", streakCount}, {"timestamp", lastStreakTimestamp}};
  log("Preparing streak data to save: " + foundation::describeJsonObject(record));

  saveRecord(*store, record,
             RecordWrite{.key = userDefaultsStreakDataKey,
                         .kind = streakWidgetKind,
                         .serializationErrorLog = "Error serializing streak data: ",
                         .rejectionCode = "ERROR_SERIALIZATION",
                         .rejectionMessage = "Error al preparar datos de streak: ",
                         .savedLog = "Saved serialized streak data for key ",
                         .reloadedLog = "Reloaded timeline for ",
                         .reloadedLogEnd = " (sync result ignored)."},
             std::move(resolver));
}

void WidgetDataManager::updateAffirmationData(std::string affirmationText,
                                              std::string affirmationColor, Resolver resolver) {
  auto store = userDefaults_.open(userDefaultsSuiteName);
  if (!store) {
    return resolver.reject("USERDEFAULTS_ERROR",
                           "No se pudo acceder al almacenamiento compartido para la afirmación");
  }
  // The arguments are moved into the record, so they are empty afterwards.
  Json record = {{"text", std::move(affirmationText)}, {"color", std::move(affirmationColor)}};

  saveRecord(*store, record,
             RecordWrite{.key = userDefaultsAffirmationDataKey,
                         .kind = affirmationWidgetKind,
                         .serializationErrorLog = "Error al serializar datos de afirmación: ",
                         .rejectionCode = "SERIALIZATION_ERROR",
                         .rejectionMessage = "Error al preparar datos de afirmación: ",
                         .savedLog = "Datos de afirmación serializados guardados para la clave ",
                         .reloadedLog = "Timeline recargado para ",
                         .reloadedLogEnd = "."},
             std::move(resolver));
}

// Every miss or failure gives an empty map, so the merge then writes only the incoming days over
// whatever was stored.
StringDictionary WidgetDataManager::existingMoodMap(const foundation::UserDefaults& store) const {
  auto stored = store.object(userDefaultsMoodsDataKey);
  if (!stored) return {};
  // Our own writes are JSON bytes; a dictionary value is read too, should anything store one.
  if (const foundation::Bytes* bytes = stored->asData()) {
    auto parsed = foundation::parseJson(*bytes);
    // Unparseable bytes count as no stored map.
    if (!parsed.ok()) return {};
    // A parsed object with any non-string member is dropped whole, via stringMap.
    return stringMap(*parsed).value_or(StringDictionary{});
  }
  if (const auto* dictionary = stored->asDictionary()) {
    return stringMap(*dictionary).value_or(StringDictionary{});
  }
  // A stored value that is neither data nor a dictionary is ignored.
  return {};
}

void WidgetDataManager::updateBinnacleMoodData(StringDictionary moodData, Resolver resolver) {
  log("Attempting to update Binnacle data with: " +
      foundation::describeJsonObject(toJsonObject(moodData)));
  auto store = userDefaults_.open(userDefaultsSuiteName);
  if (!store) {
    return resolver.reject("ERROR_SHARED_STORAGE",
                           "No se pudo acceder al almacenamiento compartido para Bitácora");
  }

  // The merge starts from whatever existingMoodMap could read back.
  StringDictionary merged = existingMoodMap(*store);
  log("Existing Binnacle data (before potential serialization): " +
      foundation::describeJsonObject(toJsonObject(merged)));
  // Incoming days win, and stored days not sent are kept: stored {"a":"x","b":"y"} with incoming
  // {"a":"z"} becomes {"a":"z","b":"y"}.
  for (auto& [day, mood] : moodData) merged[day] = std::move(mood);
  Json mergedJson = toJsonObject(merged);
  log("Merged Binnacle data: " + foundation::describeJsonObject(mergedJson));

  // The whole merged map is rewritten under the key each time, not just the changed days.
  saveRecord(*store, mergedJson,
             RecordWrite{.key = userDefaultsMoodsDataKey,
                         .kind = binnacleWidgetKind,
                         .serializationErrorLog = "Error serializing Binnacle mood data: ",
                         .rejectionCode = "ERROR_SERIALIZATION",
                         .rejectionMessage = "Error al preparar datos de Bitácora: ",
                         .savedLog = "Saved serialized Binnacle mood data for key ",
                         .reloadedLog = "Reloaded timeline for ",
                         .reloadedLogEnd = " (sync result ignored)."},
             std::move(resolver));
}

void WidgetDataManager::saveUid(std::string uid, Resolver resolver) {
  log("Attempting to save UID to UserDefaults.");
  // Only the empty id is refused; white space is an id like any other.
  if (uid.empty()) {
    log("Error: Provided UID is empty. Cannot save.");
    return resolver.reject("INVALID_UID", "El UID proporcionado está vacío");
  }
  // Checked after the empty test, so an empty id rejects even when the store cannot be opened.
  auto store = userDefaults_.open(userDefaultsSuiteName);
  if (!store) {
    log("Error: Could not access shared UserDefaults to save UID.");
    return resolver.reject("USERDEFAULTS_ERROR", "No se pudo acceder al almacenamiento compartido");
  }
  // A plain string value, unlike the JSON bytes of the other records.
  store->set(userDefaultsUidKey, PropertyListValue::string(std::move(uid)));
  store->synchronize();
  // Reloads every timeline rather than one kind.
  widgetCenter_.reloadAllTimelines();
  log("Reloaded all widget timelines after saving UID.");
  resolver.resolve(true);
}

void WidgetDataManager::deleteUid(Resolver resolver) {
  log("Attempting to delete UID from UserDefaults.");
  auto store = userDefaults_.open(userDefaultsSuiteName);
  if (!store) {
    log("Error: Could not access shared UserDefaults to delete UID.");
    // Resolves even without a store: deletion never rejects.
    return resolver.resolve(true);
  }
  store->remove(userDefaultsUidKey);
  // The synchronize answer is ignored here, as the final log line records.
  store->synchronize();
  widgetCenter_.reloadAllTimelines();
  log("Reloaded all widget timelines after deleting UID.");
  log("Attempted to delete UID from UserDefaults (sync result ignored)");
  resolver.resolve(true);
}

void WidgetDataManager::clearAllWidgetData(Resolver resolver) {
  log("Attempting to clear all widget data from UserDefaults.");
  auto store = userDefaults_.open(userDefaultsSuiteName);
  if (!store) {
    log("Error: Could not access shared UserDefaults to clear data.");
    // Clearing also never rejects when the suite cannot be opened.
    return resolver.resolve(true);
  }
  // The streak widget's own bookkeeping keys stay: they are not the app's data.
  for (const std::string* key :
       {&userDefaultsUidKey, &userDefaultsStreakDataKey, &userDefaultsMoodsDataKey,
        &userDefaultsAffirmationDataKey, &userDefaultsAffirmationColorKey,
        &userDefaultsAffirmationLastFetchTimeKey}) {
    // Removes six keys in all; any other keys in the suite are untouched.
    store->remove(*key);
  }
  // The only operation where the synchronize answer matters: a failure skips the reload but still
  // resolves true.
  if (store->synchronize()) {
    log("Successfully cleared widget data from UserDefaults.");
    log("Reloading all widget timelines.");
    widgetCenter_.reloadAllTimelines();
  } else {
    log("Error: Failed to synchronize UserDefaults after clearing data.");
  }
  resolver.resolve(true);
}

// ---- registration with the script host ----

namespace {

using scripthost::ModuleMethod;
using scripthost::promiseMethod;

// Serves both as the descriptor's class name and as the name promiseMethod is given for each
// method.
constexpr const char* kClassName = "WidgetDataManager";

// The mood map gets its own rejection rather than the script host's generic one, so the
// script can tell a malformed diary from a malformed call.
ModuleMethod updateBinnacleMoodDataMethod() {
  // Declares one argument and converts it here instead of through promiseMethod.
  return ModuleMethod{
      "updateBinnacleMoodData", 1,
      [](scripthost::NativeModule& module, const scripthost::Arguments& args, Resolver resolver) {
        // Fails when the argument is not a string-to-string object; the reason is appended to the
        // rejection message.
        auto moodData = args.stringDictionary(0);
        if (!moodData.ok()) {
          return resolver.reject(WidgetDataManager::kInvalidMoodDataCode,
                                 "Los datos de Bitácora deben ser un objeto de texto a texto (" +
                                     moodData.error().localizedDescription + ")");
        }
        // The cast relies on the host passing the instance that this descriptor's create built.
        static_cast<WidgetDataManager&>(module).updateBinnacleMoodData(std::move(moodData).value(),
                                                                       std::move(resolver));
      }};
}

}  // namespace

scripthost::ModuleDescriptor WidgetDataManager::moduleDescriptor(
    widgetkit::WidgetCenter& widgetCenter) {
  // create captures widgetCenter by reference, which is why it must outlive every bridge; the
  // empty moduleName and false main-queue flag go to the host unchanged.
  return scripthost::ModuleDescriptor{
      .className = kClassName,
      .moduleName = "",
      .requiresMainQueueSetup = false,
      .create =
          [&widgetCenter](const scripthost::ModuleServices& services) {
            // Every instance takes the store opener and log sink from the services the host passes
            // to create.
            return std::make_unique<WidgetDataManager>(services.userDefaults, widgetCenter,
                                                       services.log);
          },
      .methods = {
          promiseMethod<&WidgetDataManager::updateJournalData>("updateJournalData", kClassName),
          promiseMethod<&WidgetDataManager::updateStreakData>("updateStreakData", kClassName),
          updateBinnacleMoodDataMethod(),
          promiseMethod<&WidgetDataManager::saveUid>("saveUid", kClassName),
          // The two operations that only remove data never reject, not even a call with
          // arguments they do not take.
          promiseMethod<&WidgetDataManager::deleteUid>("deleteUid", kClassName,
                                                       /*ignoresExtraArguments=*/true),
          promiseMethod<&WidgetDataManager::updateAffirmationData>("updateAffirmationData",
                                                                   kClassName),
          promiseMethod<&WidgetDataManager::clearAllWidgetData>("clearAllWidgetData", kClassName,
                                                                /*ignoresExtraArguments=*/true),
      }};
}

}  // namespace calmora
