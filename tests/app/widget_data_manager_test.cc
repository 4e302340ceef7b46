// WidgetDataManager as the script side sees it: every call goes through the bridge, as a
// script expression, and reports its settled promise. The store is an in-memory fake whose
// opening and flushing can be made to fail.
#include "app/widget_data_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "foundation/json.h"
#include "scripthost/bridge.h"
#include "scripthost/script_call_driver.h"
#include "support/host_app_bridge.h"

namespace calmora {
namespace {

using foundation::Json;
using foundation::PropertyListValue;
using Values = std::map<std::string, PropertyListValue, std::less<>>;
using widgetkit::ReloadRequest;

// The app-group suite name that every store read and write in these tests goes to; values(),
// seed() and the flush counters all reach the store through opener.suite(kSuite).
constexpr const char* kSuite = "group.com.calmora.calmorapp.widgets";
// The prefix the manager puts on each of its log lines; tagged() adds it so that expected lines
// can be written without it.
const std::string kTag = "[WidgetDataManager] ";

// The reload request for redrawing every widget; the empty kind goes with the all scope, as when a
// UID is saved, deleted or everything is cleared.
ReloadRequest reloadAll() { return ReloadRequest{ReloadRequest::Scope::kAll, ""}; }
// The reload request for one widget kind, for example reloadKind("StreakWidget") after a streak
// write.
ReloadRequest reloadKind(std::string kind) {
  return ReloadRequest{ReloadRequest::Scope::kKind, std::move(kind)};
}

// Wires the manager into a host bridge with a fake store, a recording widget center and an
// in-memory log. gtest builds a new fixture for each test, so counts such as synchronizeCalls and
// center.requests() start from zero in every test.
class WidgetDataManagerTest : public ::testing::Test {
 protected:
  // Each element of args is script source text, not a value: "'u-1'" is a string, "NaN" is a
  // number and "({})" is an object. The callback records the settled promise as JSON, so a test
  // compares one value holding either the resolved or the rejected shape.
  Json call(const std::string& method, const std::vector<std::string>& args = {}) {
    std::optional<Json> reported;
    scripthost::ScriptCallDriver(bridge).callModuleMethod(
        "WidgetDataManager", method, args, [&](foundation::Result<Json> r) {
          // A driver failure is reported as {"error": description}, a shape that matches neither
          // resolvedTrue() nor rejected(), so any expectation built from those fails.
          reported = r.ok() ? r.value() : Json{{"error", r.error().localizedDescription}};
        });
    // Runs the queued script jobs so the promise can settle before reported is read; a promise
    // that never settles yields the string "never settled", which no expected value equals.
    bridge.drainJobs();
    return reported.value_or(Json("never settled"));
  }

  // The JSON shape of a settled rejection. The error field defaults to null; in the rejection
  // cases below, only the serialization rejections carry the error's description there.
  static Json rejected(const std::string& code, const std::string& message, Json error = nullptr) {
    return Json{{"rejected", {{"code", code}, {"message", message}, {"error", error}}}};
  }
  static Json resolvedTrue() { return Json{{"resolved", true}}; }

  // Copies the whole map while holding the suite's mutex, so tests compare a snapshot and not the
  // live map.
  Values values() {
    auto& suite = opener.suite(kSuite);
    std::lock_guard lock(suite.mutex);
    return suite.values;
  }
  // Writes directly into the fake store, bypassing the manager, so seeding adds no log line, no
  // flush and no reload request.
  void seed(const std::string& key, PropertyListValue value) {
    auto& suite = opener.suite(kSuite);
    std::lock_guard lock(suite.mutex);
    suite.values.insert_or_assign(key, std::move(value));
  }
  // Returns nullopt when the key is missing or does not hold bytes, so comparing against an
  // expected Json fails instead of dereferencing nothing.
  std::optional<Json> storedJson(const std::string& key) {
    auto all = values();
    auto it = all.find(key);
    if (it == all.end() || !it->second.asData()) return std::nullopt;
    return Json::parse(*it->second.asData());
  }
  // The exact stored bytes, used where the compact format itself is checked; the key must be
  // present and must hold bytes.
  std::string storedBytes(const std::string& key) { return *values().at(key).asData(); }
  std::vector<std::string> lines() { return log.lines(); }
  // Turns bare expected messages into the tagged form the manager logs.
  static std::vector<std::string> tagged(std::vector<std::string> messages) {
    for (auto& m : messages) m = kTag + m;
    return messages;
  }

  // The host app owns every part; the references below are bound after it, because members are
  // initialised in declaration order, so they refer to constructed members.
  testsupport::HostAppBridge<foundation::MemoryLogSink> app;
  foundation::MemoryLogSink& log = app.log;
  testsupport::FakeSuiteOpener& opener = app.store;
  widgetkit::RecordingWidgetCenter& center = app.center;
  uikit::MainQueue& queue = app.queue;
  scripthost::ModuleRegistry& modules = app.modules;
  scripthost::Bridge& bridge = app.bridge;
};

// The module is found under its class name, has an empty explicit module name, needs no main-queue
// setup, and the script sees exactly these seven methods.
TEST_F(WidgetDataManagerTest, OffersItsSevenOperationsUnderItsClassName) {
  const scripthost::ModuleDescriptor* registered = modules.find("WidgetDataManager");
  ASSERT_NE(registered, nullptr);
  EXPECT_EQ(registered->moduleName, "") << "the script finds it by its class name";
  EXPECT_FALSE(registered->requiresMainQueueSetup);
  // Object.keys lists string keys in insertion order, so this also fixes the order in which the
  // methods are exposed.
  EXPECT_EQ(*bridge.evaluate("Object.keys(NativeModules.WidgetDataManager)"),
            (Json{"updateJournalData", "updateStreakData", "updateBinnacleMoodData", "saveUid",
                  "deleteUid", "updateAffirmationData", "clearAllWidgetData"}));
}

// Every rejection, with the lines logged before it. A rejection writes, flushes and reloads
// nothing.
TEST_F(WidgetDataManagerTest, RejectionsHaveTheirCodesAndMessagesAndLeaveTheStoreAlone) {
  // JSON has no NaN or infinity, so serializing these records fails; the expected message, error
  // and log lines are built from the error the library itself returns, not from fixed text.
  const Json nanRecord = {{"count", 1}, {"timestamp", std::numeric_limits<double>::quiet_NaN()}};
  const foundation::Error nanError = foundation::serializeJson(nanRecord).error();
  const Json infRecord = {{"count", 1}, {"timestamp", std::numeric_limits<double>::infinity()}};
  const foundation::Error infError = foundation::serializeJson(infRecord).error();

  // Each case gives the method, the script argument texts, whether opening the store fails, the
  // expected settled value and the exact log lines; SCOPED_TRACE reads args[0], so every case
  // needs at least one argument.
  const struct {
    const char* method;
    std::vector<std::string> args;
    bool openFails;
    Json expected;
    std::vector<std::string> logged;
  } cases[] = {
      {"updateStreakData",
       {"1", "2"},
       true,
       rejected("ERROR_SHARED_STORAGE",
                "No se pudo acceder al almacenamiento compartido para streak"),
       {}},
      {"updateStreakData",
       {"1", "NaN"},
       false,
       rejected("ERROR_SERIALIZATION",
                "Error al preparar datos de streak: " + nanError.localizedDescription,
                nanError.description()),
       tagged({"Preparing streak data to save: " + foundation::describeJsonObject(nanRecord),
               "Error serializing streak data: " + nanError.description()})},
      {"updateStreakData",
       {"1", "Infinity"},
       false,
       rejected("ERROR_SERIALIZATION",
                "Error al preparar datos de streak: " + infError.localizedDescription,
                infError.description()),
       tagged({"Preparing streak data to save: " + foundation::describeJsonObject(infRecord),
               "Error serializing streak data: " + infError.description()})},
      {"updateBinnacleMoodData",
       {"({})"},
       true,
       rejected("ERROR_SHARED_STORAGE",
                "No se pudo acceder al almacenamiento compartido para Bitácora"),
       tagged({"Attempting to update Binnacle data with: " +
               foundation::describeJsonObject(Json::object())})},
      {"updateAffirmationData",
       {"'Hola'", "'sky'"},
       true,
       rejected("USERDEFAULTS_ERROR",
                "No se pudo acceder al almacenamiento compartido para la afirmación"),
       {}},
      {"saveUid",
       {"''"},
       false,
       rejected("INVALID_UID", "El UID proporcionado está vacío"),
       tagged({"Attempting to save UID to UserDefaults.",
               "Error: Provided UID is empty. Cannot save."})},
      {"saveUid",
       {"'u-1'"},
       true,
       rejected("USERDEFAULTS_ERROR", "No se pudo acceder al almacenamiento compartido"),
       tagged({"Attempting to save UID to UserDefaults.",
               "Error: Could not access shared UserDefaults to save UID."})},
      {"updateJournalData",
       {"({entry: 'hoy'})"},
       false,
       rejected(WidgetDataManager::kJournalDataNotStoredCode,
                "Los datos del diario no se guardan para los widgets"),
       tagged({"updateJournalData: journal data is not stored for the widgets; nothing was "
               "written."})},
  };
  // Each case starts from the same seeded keys and a known flush count, so any write, flush or
  // reload made by that case alone would show.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + "(" + c.args[0] + ")");
    log.clear();
    // Set on every case, because the cases with false need the store to open again after an
    // earlier case made it fail.
    opener.failOpen = c.openFails;
    seed("sharedUid", PropertyListValue::string("kept"));
    // A non-empty streak record is seeded, so a rejected streak call that overwrote it would
    // change values().
    seed("streakData", PropertyListValue::data(R"({"count":3,"timestamp":1.5})"));
    Values before = values();
    int syncsBefore = opener.suite(kSuite).synchronizeCalls;

    EXPECT_EQ(call(c.method, c.args), c.expected);
    // The log lines differ by method on an open failure: streak and affirmation log nothing, the
    // mood update logs its attempt line first, and saveUid logs its attempt and an error line.
    EXPECT_EQ(lines(), c.logged);
    EXPECT_EQ(values(), before);
    EXPECT_EQ(opener.suite(kSuite).synchronizeCalls, syncsBefore);
    // center.requests() is never cleared between cases, so this holds for the whole table: a
    // reload from any case fails every later case as well.
    EXPECT_TRUE(center.requests().empty());
  }
}

// The empty string is refused before the store is opened, so openCalls stays at zero. A single
// space passes that check, is stored as it is, is flushed once and triggers one reload of all
// widgets.
TEST_F(WidgetDataManagerTest, EmptyUidIsRefusedBeforeTheStoreIsOpenedButBlankIsAnId) {
  EXPECT_EQ(call("saveUid", {"''"})["rejected"]["code"], "INVALID_UID");
  EXPECT_EQ(opener.openCalls, 0);

  log.clear();
  // "' '" is script source for a one-space string.
  EXPECT_EQ(call("saveUid", {"' '"}), resolvedTrue());
  EXPECT_EQ(values().at("sharedUid"), PropertyListValue::string(" "));
  EXPECT_EQ(lines(), tagged({"Attempting to save UID to UserDefaults.",
                             "Reloaded all widget timelines after saving UID."}));
  EXPECT_EQ(center.requests(), (std::vector<ReloadRequest>{reloadAll()}));
  EXPECT_EQ(opener.suite(kSuite).synchronizeCalls, 1);
}

// deleteUid resolves even when the store cannot be opened. It reloads only when the store opens,
// so the request count stays at one after the failing call. On success the reload line comes
// before the line about the ignored sync result.
TEST_F(WidgetDataManagerTest, DeleteUidAlwaysResolvesAndReloadsWhenTheStoreOpens) {
  EXPECT_EQ(call("deleteUid"), resolvedTrue());
  EXPECT_EQ(lines(), tagged({"Attempting to delete UID from UserDefaults.",
                             "Reloaded all widget timelines after deleting UID.",
                             "Attempted to delete UID from UserDefaults (sync result ignored)"}));
  EXPECT_EQ(center.requests(), (std::vector<ReloadRequest>{reloadAll()}));

  log.clear();
  // The open now fails; the call still resolves, logs an error and requests no reload.
  opener.failOpen = true;
  EXPECT_EQ(call("deleteUid"), resolvedTrue());
  EXPECT_EQ(lines(), tagged({"Attempting to delete UID from UserDefaults.",
                             "Error: Could not access shared UserDefaults to delete UID."}));
  EXPECT_EQ(center.requests().size(), 1u);
}

// The two removal operations never reject, whatever the script passes them: arguments they do
// not take are ignored, not refused.
TEST_F(WidgetDataManagerTest, RemovalOperationsNeverRejectEvenWithArgumentsTheyDoNotTake) {
  // Arguments these methods do not declare, including undefined, objects, NaN and a function, are
  // passed anyway.
  const struct {
    const char* method;
    std::vector<std::string> args;
  } cases[] = {
      {"deleteUid", {"undefined"}},
      {"deleteUid", {"'u-1'", "{a: 1}"}},
      {"clearAllWidgetData", {"true"}},
      {"clearAllWidgetData", {"null", "NaN", "() => 1"}},
  };
  // sharedUid is seeded again each time because every case removes it. The reload count is
  // compared with the count before the call, so reloads from earlier cases do not matter.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + "(" + c.args[0] + ", ...)");
    seed("sharedUid", PropertyListValue::string("u-1"));
    size_t reloadsBefore = center.requests().size();
    EXPECT_EQ(call(c.method, c.args), resolvedTrue());
    // Both operations remove sharedUid.
    EXPECT_EQ(values().count("sharedUid"), 0u);
    EXPECT_EQ(center.requests().size(), reloadsBefore + 1);
  }
}

// The stored record is compact JSON with count first and then timestamp, with numbers kept exactly
// as given, including zero and negatives. For example, "-3" and "-1.25" are stored as
// {"count":-3,"timestamp":-1.25}.
TEST_F(WidgetDataManagerTest, StreakRecordIsCompactJsonWithTheValuesUnchanged) {
  const struct {
    std::vector<std::string> args;
    const char* bytes;
  } cases[] = {
      {{"7", "1741204800.5"}, R"({"count":7,"timestamp":1741204800.5})"},
      {{"0", "1741204800.5"}, R"({"count":0,"timestamp":1741204800.5})"},
      {{"-3", "-1.25"}, R"({"count":-3,"timestamp":-1.25})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(call("updateStreakData", c.args), resolvedTrue());
    EXPECT_EQ(storedBytes("streakData"), c.bytes);
  }

  // After the table, the log of one successful write: the described record, the saved line, then
  // the reload line; the reload targets the StreakWidget kind.
  log.clear();
  call("updateStreakData", {"7", "1741204800.5"});
  // The expected description is built from the same record the call above stores.
  Json record = Json::parse(R"({"count":7,"timestamp":1741204800.5})");
  EXPECT_EQ(lines(),
            tagged({"Preparing streak data to save: " + foundation::describeJsonObject(record),
                    "Saved serialized streak data for key streakData",
                    "Reloaded timeline for StreakWidget (sync result ignored)."}));
  // back() is the reload made by the last of the four streak calls in this test.
  EXPECT_EQ(center.requests().back(), reloadKind("StreakWidget"));
}

// With every flush failing, each write still resolves and still requests its reload: streak and
// affirmation reload their own kind, and saveUid reloads all widgets. This differs from
// clearAllWidgetData, which skips its reload after a failed flush.
TEST_F(WidgetDataManagerTest, AFailedFlushNeverFailsAWrite) {
  opener.failSynchronize = true;
  EXPECT_EQ(call("updateStreakData", {"2", "10"}), resolvedTrue());
  EXPECT_EQ(call("updateAffirmationData", {"'a'", "'gold'"}), resolvedTrue());
  EXPECT_EQ(call("saveUid", {"'u'"}), resolvedTrue());
  EXPECT_EQ(center.requests(),
            (std::vector<ReloadRequest>{reloadKind("StreakWidget"), reloadKind("AffirmationWidget"),
                                        reloadAll()}));
}

TEST_F(WidgetDataManagerTest, AffirmationRecordKeepsTextAndColourAsGiven) {
  // Inside the single-quoted script string, \" is a literal double quote. The colour name is
  // stored without being checked against any list.
  EXPECT_EQ(call("updateAffirmationData", {"'Respira \"hondo\" 🌿'", "'unknown-colour'"}),
            resolvedTrue());
  EXPECT_EQ(storedJson("affirmationData"),
            (Json{{"text", "Respira \"hondo\" 🌿"}, {"color", "unknown-colour"}}));
  // This method's log lines use their own wording and do not mention an ignored sync result.
  EXPECT_EQ(lines(), tagged({"Datos de afirmación serializados guardados para la clave "
                             "affirmationData",
                             "Timeline recargado para AffirmationWidget."}));
  EXPECT_EQ(center.requests(), (std::vector<ReloadRequest>{reloadKind("AffirmationWidget")}));

  // Absent strings count as empty ones.
  EXPECT_EQ(call("updateAffirmationData"), resolvedTrue());
  // With no arguments, both keys are still present in the stored record.
  EXPECT_EQ(storedJson("affirmationData"), (Json{{"text", ""}, {"color", ""}}));
}

// A second update overrides the days it shares with the stored map and keeps the rest: 2025-03-02
// changes from neutral to well, 2025-03-01 stays bad, and 2025-03-03 is added.
TEST_F(WidgetDataManagerTest, MoodUpdatesMergeDayByDayWithWhatIsStored) {
  EXPECT_EQ(call("updateBinnacleMoodData", {"({'2025-03-01': 'bad', '2025-03-02': 'neutral'})"}),
            resolvedTrue());
  // The log is cleared so that only the second call's lines are checked: the given map, the stored
  // map read before merging, and then the merged result.
  log.clear();
  EXPECT_EQ(call("updateBinnacleMoodData", {"({'2025-03-02': 'well', '2025-03-03': 'veryWell'})"}),
            resolvedTrue());
  Json existing = {{"2025-03-01", "bad"}, {"2025-03-02", "neutral"}};
  Json given = {{"2025-03-02", "well"}, {"2025-03-03", "veryWell"}};
  Json merged = {{"2025-03-01", "bad"}, {"2025-03-02", "well"}, {"2025-03-03", "veryWell"}};
  EXPECT_EQ(storedJson("moodsDataKey"), merged);
  EXPECT_EQ(lines(), tagged({"Attempting to update Binnacle data with: " +
                                 foundation::describeJsonObject(given),
                             "Existing Binnacle data (before potential serialization): " +
                                 foundation::describeJsonObject(existing),
                             "Merged Binnacle data: " + foundation::describeJsonObject(merged),
                             "Saved serialized Binnacle mood data for key moodsDataKey",
                             "Reloaded timeline for Binnacle (sync result ignored)."}));
  // Each of the two updates requests one reload of the Binnacle kind.
  EXPECT_EQ(center.requests(),
            (std::vector<ReloadRequest>{reloadKind("Binnacle"), reloadKind("Binnacle")}));
}

// Of the stored forms tried, only a dictionary whose values are all strings is merged. Bytes that
// are not JSON, JSON with a non-string value, and a plain string are dropped, and the update
// starts from an empty map; none of these rejects.
TEST_F(WidgetDataManagerTest, MoodUpdatesReadEveryStoredFormOfTheMap) {
  const struct {
    const char* name;
    PropertyListValue stored;
    Json expected;  // after adding {"2025-03-05": "well"}
  } cases[] = {
      {"dictionary value",
       PropertyListValue::dictionary({{"2025-03-04", PropertyListValue::string("bad")}}),
       {{"2025-03-04", "bad"}, {"2025-03-05", "well"}}},
      {"bytes that are not JSON", PropertyListValue::data("{not json"), {{"2025-03-05", "well"}}},
      {"JSON with a non-string mood",
       PropertyListValue::data(R"({"2025-03-04":3})"),
       {{"2025-03-05", "well"}}},
      {"a string", PropertyListValue::string("x"), {{"2025-03-05", "well"}}},
      // A map counts only whole: one value that is not a mood name's text spoils it all.
      {"JSON with one non-string mood among others",
       PropertyListValue::data(R"({"2025-03-03":"bad","2025-03-04":3})"),
       {{"2025-03-05", "well"}}},
      {"a dictionary with one non-string value",
       PropertyListValue::dictionary({{"2025-03-03", PropertyListValue::string("bad")},
                                      {"2025-03-04", PropertyListValue::integer(3)}}),
       {{"2025-03-05", "well"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // seed overwrites what the previous case stored, so each case starts from its own stored form
    // alone.
    seed("moodsDataKey", c.stored);
    EXPECT_EQ(call("updateBinnacleMoodData", {"({'2025-03-05': 'well'})"}), resolvedTrue());
    EXPECT_EQ(storedJson("moodsDataKey"), c.expected);
  }

  // An empty update still rewrites the map: the dictionary left by the last case comes back as
  // compact JSON bytes.
  EXPECT_EQ(call("updateBinnacleMoodData", {"({})"}), resolvedTrue());
  EXPECT_EQ(storedBytes("moodsDataKey"), R"({"2025-03-05":"well"})");
  opener.suite(kSuite).values.clear();
  // With nothing stored, an empty update still stores "{}" instead of leaving the key absent.
  EXPECT_EQ(call("updateBinnacleMoodData", {"({})"}), resolvedTrue());
  EXPECT_EQ(storedBytes("moodsDataKey"), "{}");
  EXPECT_EQ(center.requests().back(), reloadKind("Binnacle"));
}

// Anything that is not a map of strings to strings is refused with its own code and a null error:
// numbers, objects or null as values, arrays, null, undefined, a string, a number, and a proxy
// whose key listing throws. Nothing is logged, so this check runs before the attempt line that the
// open-failure case logs.
TEST_F(WidgetDataManagerTest, MoodDataThatIsNotStringsToStringsIsRefusedWithItsOwnCode) {
  seed("moodsDataKey", PropertyListValue::data(R"({"2025-03-01":"bad"})"));
  Values before = values();
  for (const char* moodData : {"({'2025-03-02': 4})", "({'2025-03-02': {mood: 'well'}})",
                               "({'2025-03-02': null})", "['well']", "null", "undefined", "'well'",
                               "42", "new Proxy({}, {ownKeys() { throw new Error('keys'); }})"}) {
    SCOPED_TRACE(moodData);
    Json result = call("updateBinnacleMoodData", {moodData});
    EXPECT_EQ(result["rejected"]["code"], WidgetDataManager::kInvalidMoodDataCode);
    EXPECT_EQ(result["rejected"]["error"], nullptr);
  }
  // The stored map is unchanged, and no reload was requested.
  EXPECT_EQ(values(), before);
  EXPECT_TRUE(center.requests().empty());
  EXPECT_TRUE(lines().empty());
}

// Clearing removes the six app keys listed here and leaves the four streak image index and date
// keys untouched, whatever their types.
TEST_F(WidgetDataManagerTest, ClearAllRemovesTheSixAppKeysAndKeepsTheStreakBookkeeping) {
  const std::vector<std::string> appKeys = {"sharedUid",        "streakData",
                                            "moodsDataKey",     "affirmationData",
                                            "affirmationColor", "affirmationLastFetchTime"};
  Values bookkeeping = {
      {"streakImageIndex", PropertyListValue::integer(3)},
      {"streakFailImageIndex", PropertyListValue::integer(1)},
      {"successIndexLastUpdateDate", PropertyListValue::date(foundation::Date{1741204800})},
      {"failIndexLastUpdateDate", PropertyListValue::date(foundation::Date{1741104800})}};
  // Each app key holds a string; the value's type plays no part in removing it.
  for (const auto& key : appKeys) seed(key, PropertyListValue::string("x"));
  for (const auto& [key, value] : bookkeeping) seed(key, value);

  EXPECT_EQ(call("clearAllWidgetData"), resolvedTrue());
  EXPECT_EQ(values(), bookkeeping);
  EXPECT_EQ(lines(), tagged({"Attempting to clear all widget data from UserDefaults.",
                             "Successfully cleared widget data from UserDefaults.",
                             "Reloading all widget timelines."}));
  EXPECT_EQ(center.requests(), (std::vector<ReloadRequest>{reloadAll()}));

  // Again, on the store that is now empty of app data, with the flush failing.
  log.clear();
  // A second clear has no app keys left to remove and its flush fails: it resolves and logs an
  // error, but requests no reload.
  opener.failSynchronize = true;
  EXPECT_EQ(call("clearAllWidgetData"), resolvedTrue());
  EXPECT_EQ(lines(), tagged({"Attempting to clear all widget data from UserDefaults.",
                             "Error: Failed to synchronize UserDefaults after clearing data."}));
  EXPECT_EQ(center.requests().size(), 1u) << "no reload after a failed flush";

  log.clear();
  // With the open failing, the call resolves and logs a third kind of error line.
  opener.failOpen = true;
  EXPECT_EQ(call("clearAllWidgetData"), resolvedTrue());
  EXPECT_EQ(lines(), tagged({"Attempting to clear all widget data from UserDefaults.",
                             "Error: Could not access shared UserDefaults to clear data."}));
}

// Whatever a script passes, the promise settles with a result or a defined rejection, and a
// rejected call leaves the store as it was.
TEST_F(WidgetDataManagerTest, AnyScriptValueGetsASettledPromiseNeverAHalfWrittenStore) {
  // Script expressions of every kind: null, undefined, NaN, negative zero, 2 to the 64th power, a
  // string of 1 << 20 characters, nested objects and arrays, a function, a symbol, a BigInt, a
  // Date, a boolean and the empty string.
  const std::vector<std::string> oddValues = {"null",
                                              "undefined",
                                              "NaN",
                                              "-0",
                                              "2**64",
                                              "'x'.repeat(1 << 20)",
                                              "({a: {b: {c: 1}}})",
                                              "[1, [2]]",
                                              "() => 1",
                                              "Symbol('s')",
                                              "10n",
                                              "new Date(0)",
                                              "true",
                                              "''"};
  // Declared argument counts; for methods with none, the odd value is passed as an extra argument.
  const std::map<std::string, size_t> arity = {
      {"updateJournalData", 1}, {"updateStreakData", 2}, {"updateBinnacleMoodData", 1},
      {"saveUid", 1},           {"deleteUid", 0},        {"updateAffirmationData", 2},
      {"clearAllWidgetData", 0}};
  const std::set<std::string> knownCodes = {"INVALID_ARGUMENT", "ERROR_SERIALIZATION",
                                            "INVALID_UID", WidgetDataManager::kInvalidMoodDataCode,
                                            WidgetDataManager::kJournalDataNotStoredCode};
  for (const auto& [method, count] : arity) {
    // max(count, 1) makes zero-argument methods still run once for each odd value.
    for (size_t position = 0; position < std::max<size_t>(count, 1); ++position) {
      for (const auto& odd : oddValues) {
        // The other arguments are the string 'ok'; streak gets 1 and 2 instead, so only the
        // position under test holds an odd value.
        std::vector<std::string> args(count, "'ok'");
        if (method == "updateStreakData") args = {"1", "2"};
        if (count == 0)
          args = {odd};  // too many arguments
        else
          args[position] = odd;
        SCOPED_TRACE(method + " arg " + std::to_string(position) + " = " + odd);
        // Ensures that sharedUid is present, so a rejection that removed or changed it would
        // change values().
        seed("sharedUid", PropertyListValue::string("kept"));
        Values before = values();
        Json result = call(method, args);
        ASSERT_TRUE(result.contains("resolved") || result.contains("rejected")) << result;
        if (result.contains("rejected")) {
          // The store opens in this test, so no storage-access codes are listed; any rejection
          // must carry one of these codes, and get<std::string> requires the code to be a string.
          EXPECT_TRUE(knownCodes.count(result["rejected"]["code"].get<std::string>())) << result;
          EXPECT_EQ(values(), before);
        } else {
          // A resolved call must settle with exactly true.
          EXPECT_EQ(result["resolved"], true);
        }
      }
    }
  }
}

TEST_F(WidgetDataManagerTest, AHugeUidIsStoredWhole) {
  // 5 * 1024 * 1024 = 5,242,880 characters, all of which must be stored.
  EXPECT_EQ(call("saveUid", {"'u'.repeat(5 * 1024 * 1024)"}), resolvedTrue());
  EXPECT_EQ(values().at("sharedUid").asString()->size(), 5u * 1024 * 1024);
}

}  // namespace
}  // namespace calmora
