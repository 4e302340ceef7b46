// NetworkManager against a fake transfer service: the request it hands the background session
// (method, URL, headers, body) in several zones and locales, its configuration checks, the
// response table with every failure it must drop, the completion handler called once, and the
// API key kept out of every log line.
#include "widgets/affirmation/network_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "foundation/json.h"
#include "support/dates.h"
#include "support/fake_transfer_service.h"
#include "support/fake_user_defaults.h"
#include "support/temp_dir.h"

namespace widgets {
namespace {

using foundation::Json;
using foundation::PropertyListValue;
using Script = testsupport::FakeTransferService::Script;

// The key the fixture's Info.plist hands every manager; TearDown looks for it in each remaining
// log line, so it has to be a string no other log text could contain by chance.
constexpr const char* kSecret = "sk-test-5a1b2c3d";
// Every submitted task must carry this background session identifier, and deliver and deliverAll
// address their scripted events to it.
constexpr const char* kSession = "com.calmora.app.fetchAffirmationTask";
// The main queue writes this line, so where it falls among the delegate-queue lines varies;
// lines() leaves it out and tests count it on its own.
constexpr const char* kReloadLine =
    "[NetworkManager BG Saving] Reloading timelines for AffirmationWidget.";

// Each test gets fresh fakes: an app-group suite opener, an in-memory log sink, a serial main
// queue and a transfer service whose temp files live in dir; managers read all of them through
// NetworkManagerServices.
class NetworkManagerTest : public ::testing::Test {
 protected:
  // Every test starts with a non-empty uid, so fetchAffirmation gets as far as building the
  // request unless a case removes or empties it.
  void SetUp() override { setUid("user-1"); }

  // Runs after each test over whatever the sink still holds; tests that clear the log inside a
  // loop leave only their last case's lines for this check.
  void TearDown() override {
    for (const std::string& line : log.lines()) {
      EXPECT_EQ(line.find(kSecret), std::string::npos)
          << "the API key reached a log line: " << line;
    }
  }

  // The infoDictionary lambda returns info when the manager calls it, not when make runs, so
  // reassigning info later changes what the manager reads.
  std::shared_ptr<NetworkManager> make(const std::string& zone = "UTC",
                                       const std::string& locale = "es_ES") {
    // The zone must be one TimeZone::named resolves, because its result is dereferenced without a
    // check.
    return NetworkManager::make(NetworkManagerServices{
        .stores = stores,
        .infoDictionary = [this] { return info; },
        .locale = foundation::Locale::named(locale),
        .timeZone = *foundation::TimeZone::named(zone),
        .clock = clock,
        .log = log,
        .mainQueue = mainQueue,
        .reloadTimelines =
            [this](std::string_view kind) {
              // The reload callback may run off the test thread, so each append takes the mutex.
              std::lock_guard lock(mutex);
              reloads.emplace_back(kind);
            },
        .transfers = transfers,
    });
  }

  // The manager reads the uid as a string under sharedUid in this suite; a missing or empty value
  // makes it abort the fetch.
  void setUid(const std::string& uid) {
    stores.suite("group.com.calmora.calmorapp.widgets").values["sharedUid"] =
        PropertyListValue::string(uid);
  }
  // The same suite's map, by reference, so tests can seed, erase and inspect keys directly.
  std::map<std::string, PropertyListValue, std::less<>>& store() {
    return stores.suite("group.com.calmora.calmorapp.widgets").values;
  }

  // Stores a completion handler as the background-events handler does, on the main queue.
  void storeHandler(NetworkManager& manager) {
    // The lambda captures manager by reference, so waitUntilIdle must return before the caller can
    // let the manager go; each call of the stored handler adds one to handlerCalls.
    mainQueue.async([&] { manager.backgroundCompletionHandler = [this] { ++handlerCalls; }; });
    mainQueue.waitUntilIdle();
  }
  // Delegate callbacks can post work to the main queue (the reload, the completion handler), so
  // the delegate queue is drained first and the main queue after it; the other order could leave
  // posted work unfinished.
  void settle(NetworkManager& manager) {
    manager.urlSession->waitForDelegateQueue();
    mainQueue.waitUntilIdle();
  }

  // The log lines from `from` on, without the reload line, which the main queue writes at a
  // moment of its own.
  std::vector<std::string> lines(size_t from = 0) {
    // from indexes the full log, reload line included, so a count taken with log.lines().size()
    // before a step skips exactly that step's earlier lines.
    std::vector<std::string> all = log.lines(), out;
    for (size_t i = from; i < all.size(); ++i) {
      if (all[i] != kReloadLine) out.push_back(all[i]);
    }
    return out;
  }
  // Counts whole-line matches only; a line that merely contains the text is not counted.
  size_t count(const std::string& line) {
    auto all = log.lines();
    return static_cast<size_t>(std::count(all.begin(), all.end(), line));
  }

  // Declared before transfers, which is built from dir.path(): members initialise in declaration
  // order.
  testsupport::TempDir dir;
  // A fixed instant, so the offsets and the manager's work never depend on the real time.
  foundation::FixedClock clock{testsupport::at("2025-03-05T20:00:00Z")};
  testsupport::FakeSuiteOpener stores;
  foundation::MemoryLogSink log;
  foundation::SerialQueue mainQueue{"test-main"};
  // The fixture's own service; the table-driven tests build one per case instead, so submitted()
  // never holds an earlier case's task.
  testsupport::FakeTransferService transfers{dir.path()};
  // A valid configuration: a loopback base URL and kSecret as the key.
  foundation::PropertyListDictionary info = {
      {"ApiBaseUrl", PropertyListValue::string("http://127.0.0.1:8787")},
      {"ApiKey", PropertyListValue::string(kSecret)}};
  std::mutex mutex;
  std::vector<std::string> reloads;
  // Atomic because the handler runs on the main queue while the test thread reads the count.
  std::atomic<int> handlerCalls{0};
};

// Checks the exact request handed to the background session for several zone and locale pairs.
TEST_F(NetworkManagerTest, RequestIsExactAcrossZonesAndLocales) {
  static const struct {
    const char* zone;
    const char* locale;
    // The offset as whole hours, truncated toward zero: St_Johns at -3:30 gives UTC-3 and Kolkata
    // at +5:30 gives UTC+5.
    const char* timezone;
    // The language part of the locale; an empty locale name falls back to "es".
    const char* language;
  } cases[] = {
      {"America/St_Johns", "es_ES", "UTC-3", "es"},  // -3:30, toward zero
      {"Asia/Tokyo", "en_US", "UTC+9", "en"},
      {"Asia/Kolkata", "pt_BR", "UTC+5", "pt"},  // +5:30, toward zero
      {"GMT", "fr_FR", "UTC+0", "fr"},
      {"America/New_York", "", "UTC-5", "es"},  // a locale without a language
      {"Europe/Madrid", "en_GB", "UTC+1", "en"},
  };
  // Each case clears the log and uses its own transfer service, so lines() and submitted() hold
  // this case alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    testsupport::FakeTransferService own{dir.path()};
    log.clear();
    // Positional order: stores, Info.plist source, locale, zone, clock, log, main queue, reload
    // callback (none here), transfers.
    auto manager = NetworkManager::make(NetworkManagerServices{
        stores, [this] { return info; }, foundation::Locale::named(c.locale),
        *foundation::TimeZone::named(c.zone), clock, log, mainQueue, nullptr, own});
    // No settle before reading submitted(): the task is already handed to the service when
    // fetchAffirmation returns.
    manager->fetchAffirmation();

    auto submitted = own.submitted();
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(submitted[0].session, kSession);
    const urlsession::URLRequest& r = submitted[0].request;
    EXPECT_EQ(r.httpMethod, "POST");
    EXPECT_EQ(r.url, "http://127.0.0.1:8787/api/widgets/get_affirmation");
    EXPECT_EQ(r.timeoutInterval, 60);
    // Comparing whole vectors makes header order, and the absence of any other header, part of the
    // check.
    EXPECT_EQ(r.allHTTPHeaderFields,
              (std::vector<urlsession::URLRequest::Header>{{"Content-Type", "application/json"},
                                                           {"X-API-KEY", kSecret}}));
    // appVersion is fixed, uid comes from the suite, and the events list inside internal is empty.
    EXPECT_EQ(Json::parse(r.httpBody), (Json{{"locale", c.language},
                                             {"timezone", c.timezone},
                                             {"appVersion", "4.47.3"},
                                             {"uid", "user-1"},
                                             {"user_os", "ios"},
                                             {"os", "ios"},
                                             {"internal", {{"events", Json::array()}}}}));
    // Compact JSON: no blank outside the strings.
    EXPECT_EQ(r.httpBody.find(": "), std::string::npos);
    // The key line only says a key was found and the body line leaves the key out, which keeps
    // kSecret off the log.
    EXPECT_EQ(lines(),
              (std::vector<std::string>{
                  "[NetworkManager] Background URLSession initialized with identifier: "
                  "com.calmora.app.fetchAffirmationTask",
                  "[NetworkManager - Pebblenook] fetchAffirmation called.",
                  "[NetworkManager - Pebblenook] UID read from UserDefaults: user-1",
                  "[NetworkManager - Pebblenook] Using Base URL from Info.plist: "
                  "http://127.0.0.1:8787",
                  "[NetworkManager - Pebblenook] API Key found in Info.plist.",
                  "--- Sending Affirmation Request ---",
                  std::string("[NetworkManager - Pebblenook] Sending Request Body: locale=") +
                      c.language + ", timezone=" + c.timezone +
                      ", appVersion=4.47.3, uid='user-1' to URL: "
                      "http://127.0.0.1:8787/api/widgets/get_affirmation",
                  "-----------------------------------",
                  "[NetworkManager - Pebblenook] Starting background download task for "
                  "affirmation.",
              }));
  }
}

TEST_F(NetworkManagerTest, ConfigurationAndUserIdChecks) {
  using V = PropertyListValue;
  // The line written when sharedUid is missing or empty.
  static const auto kAbortUid =
      "[NetworkManager - Pebblenook] Error: Attempted fetchAffirmation without a valid UID in "
      "UserDefaults. Aborting.";
  // One line for every bad configuration, which never quotes the offending value.
  static const auto kBadConfig =
      "[NetworkManager - Pebblenook] Error: ApiBaseUrl or ApiKey not found or invalid in "
      "Pebblenook Info.plist. Check configuration.";
  const struct {
    const char* name;
    std::optional<std::string> uid;
    foundation::PropertyListDictionary info;
    // When set, it must be the next-to-last log line, just before the nil-location cleanup line.
    const char* failure;  // the line that stops the fetch, or nothing
    const char* url;      // the request's URL when one is sent
    // When set, this line must appear somewhere among the case's log lines.
    const char* keyLine;  // the line about the key when the configuration is read
  } cases[] = {
      {"no user id", std::nullopt, info, kAbortUid, nullptr, nullptr},
      {"an empty user id", "", info, kAbortUid, nullptr, nullptr},
      {"a blank user id counts", " ", info, nullptr,
       "http://127.0.0.1:8787/api/widgets/get_affirmation",
       "[NetworkManager - Pebblenook] API Key found in Info.plist."},
      {"no Info.plist", "u", {}, kBadConfig, nullptr, nullptr},
      {"no ApiKey", "u", {{"ApiBaseUrl", V::string("http://h")}}, kBadConfig, nullptr, nullptr},
      {"ApiBaseUrl empty",
       "u",
       {{"ApiBaseUrl", V::string("")}, {"ApiKey", V::string("k")}},
       kBadConfig,
       nullptr,
       nullptr},
      {"ApiBaseUrl not a string",
       "u",
       {{"ApiBaseUrl", V::integer(8787)}, {"ApiKey", V::string("k")}},
       kBadConfig,
       nullptr,
       nullptr},
      {"ApiKey not a string",
       "u",
       {{"ApiBaseUrl", V::string("http://h")}, {"ApiKey", V::boolean(true)}},
       kBadConfig,
       nullptr,
       nullptr},
      // A line break in a header value would start a header of its own.
      {"ApiKey holding CR LF",
       "u",
       {{"ApiBaseUrl", V::string("http://h")}, {"ApiKey", V::string("k\r\nX-Evil: 1")}},
       kBadConfig,
       nullptr,
       nullptr},
      {"ApiKey holding a lone LF",
       "u",
       {{"ApiBaseUrl", V::string("http://h")}, {"ApiKey", V::string("k\nX-Evil: 1")}},
       kBadConfig,
       nullptr,
       nullptr},
      {"ApiKey holding a lone CR",
       "u",
       {{"ApiBaseUrl", V::string("http://h")}, {"ApiKey", V::string("\rX-Evil: 1")}},
       kBadConfig,
       nullptr,
       nullptr},
      {"an empty key is sent",
       "u",
       {{"ApiBaseUrl", V::string("http://h")}, {"ApiKey", V::string("")}},
       nullptr,
       "http://h/api/widgets/get_affirmation",
       "[NetworkManager - Pebblenook] Warning: ApiKey in Info.plist is empty."},
      {"a trailing slash doubles",
       "u",
       {{"ApiBaseUrl", V::string("https://api.example.com/")}, {"ApiKey", V::string("k")}},
       nullptr,
       "https://api.example.com//api/widgets/get_affirmation",
       "[NetworkManager - Pebblenook] API Key found in Info.plist."},
      {"not a URL",
       "u",
       {{"ApiBaseUrl", V::string("http://a host")}, {"ApiKey", V::string("k")}},
       "[NetworkManager - Pebblenook] Error: Invalid URL constructed: "
       "http://a host/api/widgets/get_affirmation",
       nullptr,
       "[NetworkManager - Pebblenook] API Key found in Info.plist."},
  };
  // A blank uid passes, since only a missing or empty one aborts; a trailing slash in the base URL
  // is kept, giving a doubled slash; a space in the host fails after the key line is logged.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::FakeTransferService own{dir.path()};
    // nullopt erases the key, so the missing-value path is tested apart from the empty-string one.
    if (c.uid) {
      setUid(*c.uid);
    } else {
      store().erase("sharedUid");
    }
    // Set before make, although the lambda reads info lazily, so the manager never sees the
    // previous case's dictionary.
    info = c.info;
    handlerCalls = 0;
    auto manager = NetworkManager::make(
        NetworkManagerServices{stores, [this] { return info; }, foundation::Locale::named("es_ES"),
                               foundation::TimeZone::utc(), clock, log, mainQueue, nullptr, own});
    // The handler is in place before the fetch because the abort paths complete at once, inside
    // fetchAffirmation.
    storeHandler(*manager);
    // Cleared after make so the session-initialised line is gone and the failure line sits exactly
    // next-to-last.
    log.clear();
    manager->fetchAffirmation();
    settle(*manager);

    std::vector<std::string> got = lines();
    for (const std::string& line : got) {
      EXPECT_EQ(line.find("X-Evil"), std::string::npos) << "a key reached the log: " << line;
    }
    if (c.keyLine) {
      EXPECT_NE(std::find(got.begin(), got.end(), c.keyLine), got.end());
    }
    // A stopped fetch submits nothing and goes straight to cleanup, which calls the stored handler
    // once.
    if (c.failure) {
      EXPECT_TRUE(own.submitted().empty());
      ASSERT_GE(got.size(), 2u);
      EXPECT_EQ(got[got.size() - 2], c.failure);
      EXPECT_EQ(got.back(), "[NetworkManager BG] cleanupAndComplete called with nil location.");
      EXPECT_EQ(handlerCalls, 1);
    } else {
      ASSERT_EQ(own.submitted().size(), 1u);
      EXPECT_EQ(own.submitted()[0].request.url, c.url);
      EXPECT_EQ(handlerCalls, 0);
    }
  }
}

TEST_F(NetworkManagerTest, ASuccessfulResponseIsSavedAndTheWidgetReloaded) {
  // Seeded so the test can show a successful save removes it.
  store()["affirmationColor"] = PropertyListValue::string("#C02121");
  auto manager = make();
  manager->fetchAffirmation();
  storeHandler(*manager);
  // The count before delivery, so lines(before) holds only what the delivered events caused.
  const size_t before = log.lines().size();
  ASSERT_TRUE(transfers.deliverAll(kSession, {200, R"({"text":"Eres valiente","color":"sky"})"}));
  settle(*manager);

  // The fake names the downloaded temp file after the first task in dir; the manager must delete
  // it, which access confirms by failing.
  const std::string file = dir.path() + "/CFNetworkDownload_1.tmp";
  EXPECT_EQ(lines(before),
            (std::vector<std::string>{
                "[NetworkManager BG] Download task finished. Location: file://" + file + ".",
                "[NetworkManager BG] HTTP Status Code: 200",
                "[NetworkManager - Pebblenook BG Parsing] Found text: Eres valiente, color: sky "
                "directly in JSON.",
                "[NetworkManager BG] Parsed result from temp file: Text='Eres valiente', "
                "Color='sky'",
                "[NetworkManager BG Saving] Preparing affirmation dict: [\"color\": \"sky\", "
                "\"text\": \"Eres valiente\"]",
                "[NetworkManager BG Saving] Saved serialized affirmation data for key "
                "affirmationData.",
                "[NetworkManager BG] Cleaned up temp file at: file://" + file,
                "[NetworkManager BG] Task completed successfully (no explicit error reported). "
                "Final status/cleanup handled in didFinishDownloadingTo.",
                "[NetworkManager BG] urlSessionDidFinishEvents called.",
            }));
  // The reload happens exactly once, for the widget kind named in the reload line.
  EXPECT_EQ(count(kReloadLine), 1u);
  EXPECT_EQ(reloads, std::vector<std::string>{"AffirmationWidget"});
  ASSERT_TRUE(store().count("affirmationData"));
  // The record is stored as data holding a JSON object with just text and color.
  EXPECT_EQ(Json::parse(*store()["affirmationData"].asData()),
            (Json{{"text", "Eres valiente"}, {"color", "sky"}}));
  EXPECT_FALSE(store().count("affirmationColor"));
  // The suite is synchronised once per save.
  EXPECT_EQ(stores.suite("group.com.calmora.calmorapp.widgets").synchronizeCalls, 1);
  EXPECT_EQ(access(file.c_str(), F_OK), -1);
  // Two completion paths, one call.
  EXPECT_EQ(handlerCalls, 1);
}

TEST_F(NetworkManagerTest, ResponsesThatSaveNothingOrADefaultColour) {
  // Nine bytes of prefix, 2097152 bytes of text and two closing bytes make 2097163, the size the
  // log line reports.
  const std::string huge = R"({"text":")" + std::string(2 * 1024 * 1024, 'a') + R"("})";
  const struct {
    const char* name;
    Script script;
    // A missing colour, or one that is not a string, is saved as blush.
    std::optional<Json> saved;               // the record, or nothing saved
    // Lines that must appear in this order, with any other lines allowed between them.
    std::vector<std::string> expectedLines;  // in order, among the lines
  } cases[] = {
      {"no colour",
       {200, R"({"text":"Hola"})"},
       Json{{"text", "Hola"}, {"color", "blush"}},
       {"[NetworkManager BG] Parsed result from temp file: Text='Hola', Color='nil'"}},
      {"a colour that is a number",
       {200, R"({"text":"Hola","color":3})"},
       Json{{"text", "Hola"}, {"color", "blush"}},
       {}},
      {"an empty text is saved",
       {200, R"({"text":"","color":"gold"})"},
       Json{{"text", ""}, {"color", "gold"}},
       {}},
      {"no text",
       {200, R"({"color":"gold"})"},
       std::nullopt,
       {"[NetworkManager BG] Failed to parse JSON correctly.",
        "[NetworkManager BG] Raw temp file content: {\"color\":\"gold\"}"}},
      {"a text that is a number",
       {200, R"({"text":7})"},
       std::nullopt,
       {"[NetworkManager BG] Failed to parse JSON correctly."}},
      {"a JSON array",
       {200, R"([{"text":"Hola"}])"},
       std::nullopt,
       {"[NetworkManager - Pebblenook BG Parsing] Failed to cast JSON object to [String: Any].",
        "[NetworkManager BG] Parsed result from temp file: Text='nil', Color='nil'",
        "[NetworkManager BG] Failed to parse JSON correctly."}},
      {"an empty body",
       {200, ""},
       std::nullopt,
       {"[NetworkManager BG] Failed to parse JSON correctly.",
        "[NetworkManager BG] Raw temp file content: "}},
      {"not UTF-8",
       {200, "\xff\xfe"},
       std::nullopt,
       {"[NetworkManager BG] Raw temp file content: Invalid encoding"}},
      {"a huge body is not read",
       {200, huge},
       std::nullopt,
       {"[NetworkManager BG] Response body of 2097163 bytes is larger than 1048576 bytes; it was "
        "not read.",
        "[NetworkManager BG] Parsed result from temp file: Text='nil', Color='nil'",
        "[NetworkManager BG] Failed to parse JSON correctly."}},
      {"404",
       {404, R"({"error":"not found"})"},
       std::nullopt,
       {"[NetworkManager BG] HTTP Status Code: 404",
        "[NetworkManager BG] Download task completed with non-success status: 404",
        "[NetworkManager BG] Error response body: {\"error\":\"not found\"}"}},
      {"500 with a text still fails",
       {500, R"({"text":"Hola"})"},
       std::nullopt,
       {"[NetworkManager BG] Download task completed with non-success status: 500"}},
      {"a timeout",
       Script(urlsession::urlError(urlsession::kURLErrorTimedOut)),
       std::nullopt,
       {"[NetworkManager BG] Task completed with error: The request timed out.",
        "[NetworkManager BG] cleanupAndComplete called with nil location."}},
      {"no connection",
       Script(urlsession::urlError(urlsession::kURLErrorCannotConnectToHost)),
       std::nullopt,
       {"[NetworkManager BG] Task completed with error: Could not connect to the server.",
        "[NetworkManager BG] cleanupAndComplete called with nil location."}},
  };
  // Each case resets the record and the colour key so it can tell whether a save ran.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::FakeTransferService own{dir.path()};
    store().erase("affirmationData");
    store()["affirmationColor"] = PropertyListValue::string("#C02121");
    handlerCalls = 0;
    reloads.clear();
    auto manager = NetworkManager::make(
        NetworkManagerServices{stores, [this] { return info; }, foundation::Locale::named("es_ES"),
                               foundation::TimeZone::utc(), clock, log, mainQueue,
                               [this](std::string_view kind) { reloads.emplace_back(kind); }, own});
    manager->fetchAffirmation();
    storeHandler(*manager);
    // Cleared after the fetch and the handler store, so got starts with the delivery's lines.
    log.clear();
    ASSERT_TRUE(own.deliverAll(kSession, c.script));
    settle(*manager);

    std::vector<std::string> got = lines();
    // Each search starts at the previous match, so the expected lines must keep their order; once
    // one is missing, every later one is reported too.
    auto at = got.begin();
    for (const std::string& expected : c.expectedLines) {
      at = std::find(at, got.end(), expected);
      EXPECT_TRUE(at != got.end()) << "missing, or out of order: " << expected;
    }
    // A save writes the record, drops the old colour key and asks for one reload.
    if (c.saved) {
      ASSERT_TRUE(store().count("affirmationData"));
      EXPECT_EQ(Json::parse(*store()["affirmationData"].asData()), *c.saved);
      EXPECT_FALSE(store().count("affirmationColor"));
      EXPECT_EQ(reloads.size(), 1u);
    } else {
      EXPECT_FALSE(store().count("affirmationData"));
      EXPECT_TRUE(store().count("affirmationColor"));
      EXPECT_TRUE(reloads.empty());
      for (const std::string& line : got)
        EXPECT_EQ(line.find("[NetworkManager BG Saving]"), std::string::npos) << line;
    }
    // Large bodies never reach a log line whole.
    for (const std::string& line : got) EXPECT_LT(line.size(), 4096u);
    // Failed or not, every case calls the handler once and ends with the finish-events line.
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_EQ(got.back(), "[NetworkManager BG] urlSessionDidFinishEvents called.");
  }
}

// The edges: of the success statuses, of the body logged raw (shorter than 1024 bytes) and of
// the body read at all (up to kMaximumResponseBytes).
TEST_F(NetworkManagerTest, StatusAndBodySizeBoundaries) {
  // The largest body read, 1048576 bytes, as the oversize log line shows.
  constexpr size_t kMax = NetworkManager::kMaximumResponseBytes;
  // A body of exactly `size` bytes: `json`, then blanks, which keep it the same JSON.
  auto sized = [](std::string json, size_t size) {
    // size must be at least json.size(); the trailing blanks leave the parsed JSON unchanged.
    return json + std::string(size - json.size(), ' ');
  };
  const std::string kRaw = "[NetworkManager BG] Raw temp file content: ";
  const struct {
    const char* name;
    Script script;
    bool saved;
    std::vector<std::string> present;
    // When set, no log line may start with this text.
    std::optional<std::string> absentPrefix;
  } cases[] = {
      {"199",
       {199, R"({"text":"Hola"})"},
       false,
       {"[NetworkManager BG] Download task completed with non-success status: 199"},
       kRaw},
      {"200", {200, R"({"text":"Hola"})"}, true, {}, std::nullopt},
      {"299", {299, R"({"text":"Hola"})"}, true, {}, std::nullopt},
      {"300",
       {300, R"({"text":"Hola"})"},
       false,
       {"[NetworkManager BG] Download task completed with non-success status: 300"},
       kRaw},
      {"a 1023-byte body is logged raw",
       {200, sized(R"({"color":"gold"})", 1023)},
       false,
       {kRaw + sized(R"({"color":"gold"})", 1023)},
       std::nullopt},
      {"a 1024-byte body is not",
       {200, sized(R"({"color":"gold"})", 1024)},
       false,
       {"[NetworkManager BG] Failed to parse JSON correctly."},
       kRaw},
      {"a body of the largest size is read",
       {200, sized(R"({"color":"gold"})", kMax)},
       false,
       {"[NetworkManager BG] Parsed result from temp file: Text='nil', Color='gold'"},
       "[NetworkManager BG] Response body of"},
      {"one byte more is not",
       {200, sized(R"({"color":"gold"})", kMax + 1)},
       false,
       {"[NetworkManager BG] Response body of 1048577 bytes is larger than 1048576 bytes; it was "
        "not read.",
        "[NetworkManager BG] Parsed result from temp file: Text='nil', Color='nil'"},
       std::nullopt},
  };
  // Only 200 and 299 save; 199 and 300 fail; 1023 bytes are still logged raw but 1024 are not;
  // kMax bytes are read but 1048577 are refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::FakeTransferService own{dir.path()};
    store().erase("affirmationData");
    auto manager = NetworkManager::make(
        NetworkManagerServices{stores, [this] { return info; }, foundation::Locale::named("es_ES"),
                               foundation::TimeZone::utc(), clock, log, mainQueue, nullptr, own});
    manager->fetchAffirmation();
    log.clear();
    ASSERT_TRUE(own.deliverAll(kSession, c.script));
    settle(*manager);

    const std::vector<std::string> got = lines();
    for (const std::string& line : c.present) {
      EXPECT_NE(std::find(got.begin(), got.end(), line), got.end()) << "missing: " << line;
    }
    if (c.absentPrefix) {
      // rfind from position 0 returns 0 only when the line starts with the prefix.
      for (const std::string& line : got) EXPECT_NE(line.rfind(*c.absentPrefix, 0), 0u) << line;
    }
    EXPECT_EQ(store().count("affirmationData"), c.saved ? 1u : 0u);
  }
}

// A task the manager never submitted, identifier 41, is still handled: its response is saved and
// the handler runs once.
TEST_F(NetworkManagerTest, ATaskOfAnEarlierRunIsTakenByTheNewSession) {
  // The request went out from another process; this one only gets the events.
  auto manager = make();
  storeHandler(*manager);
  ASSERT_TRUE(transfers.deliver(kSession, {transfers.event(41, {200, R"({"text":"Hoy sí"})"})},
                                /*allEventsDelivered=*/true));
  settle(*manager);
  ASSERT_TRUE(store().count("affirmationData"));
  EXPECT_EQ(Json::parse(*store()["affirmationData"].asData())["text"], "Hoy sí");
  EXPECT_EQ(handlerCalls, 1);
}

TEST_F(NetworkManagerTest, ASaveWithoutTheStoreRequestsNoReload) {
  auto manager = make();
  manager->fetchAffirmation();
  // Set after the fetch, which read the uid from the suite; only the later save fails to open it.
  stores.failOpen = true;
  ASSERT_TRUE(transfers.deliverAll(kSession, {200, R"({"text":"Hola"})"}));
  settle(*manager);
  EXPECT_EQ(count("[NetworkManager BG Saving] Error: Failed to access UserDefaults suite for "
                  "saving."),
            1u);
  // A failed save must not reload the widget.
  EXPECT_TRUE(reloads.empty());
}

TEST_F(NetworkManagerTest, ATaskTheServiceRefusesCompletesWithItsError) {
  // The fake refuses to create the task's file, so the task completes with that error instead of a
  // response.
  transfers.failSubmit = true;
  auto manager = make();
  storeHandler(*manager);
  manager->fetchAffirmation();
  settle(*manager);
  EXPECT_EQ(count("[NetworkManager BG] Task completed with error: The file could not be created."),
            1u);
  EXPECT_EQ(handlerCalls, 1);
}

// Eight threads wait on go so their first calls to shared overlap; each must get the same
// instance, and the session is set up once.
TEST_F(NetworkManagerTest, TheSharedInstanceIsCreatedOnceUnderConcurrentFirstUse) {
  const NetworkManagerServices services{stores,
                                        [this] { return info; },
                                        foundation::Locale::named("es_ES"),
                                        foundation::TimeZone::utc(),
                                        clock,
                                        log,
                                        mainQueue,
                                        nullptr,
                                        transfers};
  std::vector<std::thread> threads;
  std::vector<NetworkManager*> seen(8);
  std::atomic<bool> go{false};
  for (size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes only its own slot of seen, so no lock is needed; join makes the writes
    // visible.
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      seen[i] = &NetworkManager::shared(services);
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  for (NetworkManager* m : seen) EXPECT_EQ(m, seen[0]);
  EXPECT_EQ(count("[NetworkManager] Background URLSession initialized with identifier: "
                  "com.calmora.app.fetchAffirmationTask"),
            1u);
  // The background session uses the fetch identifier, the app-group container, and asks to launch
  // the app for its events.
  EXPECT_EQ(seen[0]->urlSession->configuration().identifier, kSession);
  EXPECT_EQ(seen[0]->urlSession->configuration().sharedContainerIdentifier,
            "group.com.calmora.calmorapp.widgets");
  EXPECT_TRUE(seen[0]->urlSession->configuration().sessionSendsLaunchEvents);
  // The process keeps it; the test's services must not be used after the test ends.
  seen[0]->urlSession->waitForDelegateQueue();
}

}  // namespace
}  // namespace widgets
