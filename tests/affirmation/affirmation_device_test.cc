// The affirmation widget's daily cycle on the simulated device, against an affirmation service
// that the test plays on loopback (a free port): one `widget timeline` starts the fetch, the
// device performs the transfer out of the extension's process and relaunches the extension
// with its events, which saves the record and asks for one reload. Also the request as the
// service receives it, the failures that must save nothing, and the API key kept out of every
// output of the device.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "foundation/json.h"
#include "foundation/property_list.h"
#include "support/process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using foundation::Json;

// The same suite name as WidgetStoreContract::kSuiteName; every `defaults` command here addresses
// this suite.
constexpr const char* kSuite = "group.com.calmora.calmorapp.widgets";
// Installed as the ApiKey setting in SetUp. sim() expects it in no command's output, and the tests
// compare it with the X-API-KEY header the service received.
constexpr const char* kApiKey = "test-key-7f3e9a";

// The affirmation service: answers from a script, one answer per request, and keeps what it
// received.
class LoopbackService {
 public:
  // The defaults describe a successful answer with a text and a colour. delayMs sleeps before
  // answering, which is used to outlast the transfer timeout. dropMidBody declares twice the
  // body's length but sends the body only once.
  struct Answer {
    int status = 200;
    std::string body = R"({"text":"Eres suficiente.","color":"gold"})";
    int delayMs = 0;
    bool dropMidBody = false;
  };
  // One copy of each request as the service saw it, kept in arrival order.
  struct Received {
    std::string method, path, body;
    httplib::Headers headers;
  };

  LoopbackService() {
    // The handler records the request and takes the next scripted answer under the lock. When the
    // script is empty it serves the default Answer, which is why the first test's record is "Eres
    // suficiente." without any script.
    server_.Post("/api/widgets/get_affirmation", [this](const httplib::Request& req,
                                                        httplib::Response& res) {
      Answer answer;
      {
        std::lock_guard lock(mutex_);
        received_.push_back({req.method, req.path, req.body, req.headers});
        if (!script_.empty()) {
          answer = script_.front();
          script_.pop_front();
        }
      }
      // The sleep runs after the lock is released, so received() is not held up while an answer is
      // delayed.
      if (answer.delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(answer.delayMs));
      res.status = answer.status;
      if (answer.dropMidBody) {
        auto body = std::make_shared<std::string>(answer.body);
        // Takes {"text":"cut"} as an example: 14 bytes are declared as 28. The provider writes all
        // 14 at offset 0, then returns false at offset 14. The client therefore sees the
        // connection end short of the declared length.
        res.set_content_provider(body->size() * 2, "application/json",
                                 [body](size_t offset, size_t, httplib::DataSink& sink) {
                                   if (offset >= body->size()) return false;
                                   sink.write(body->data(), body->size());
                                   return true;
                                 });
        return;
      }
      res.set_content(answer.body, "application/json");
    });
    // Binds an ephemeral loopback port; port_ is the only way baseURL() learns which port that is.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The socket listens from bind on: requests wait in its backlog until the thread serves.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only stops a server that is running.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() makes listen_after_bind return on the server thread, so the join that follows can
  // finish.
  ~LoopbackService() {
    server_.stop();
    thread_.join();
  }

  // Installed as ApiBaseUrl. The down-service test keeps this URL after its server is gone.
  std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Replaces any answers not yet used. Requests then consume the answers front to back, one each,
  // and fall back to the default Answer once the script is empty.
  void script(std::vector<Answer> answers) {
    std::lock_guard lock(mutex_);
    script_.assign(answers.begin(), answers.end());
  }
  // Returns a copy, so callers can inspect it while the server thread keeps appending.
  std::vector<Received> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::deque<Answer> script_;
  std::vector<Received> received_;
};

using testsupport::ScopedEnv;

// getline drops each newline, so a trailing newline adds no empty element, and empty text gives an
// empty vector; drainReloads().empty() relies on that.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Returns lines.size() when the line is absent. Thus EXPECT_LT(indexOf(...), size) asserts
// presence, and comparing two results asserts their order.
size_t indexOf(const std::vector<std::string>& lines, const std::string& line) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == line) return i;
  }
  return lines.size();
}

// Members are built in declaration order, so the service is already listening when SetUp installs
// its URL. SetUp also writes sharedUid, so the provider takes the fetch path.
class AffirmationOnDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = sim({"install", "--setting", "ApiBaseUrl=" + service.baseURL(), "--setting",
                  std::string("ApiKey=") + kApiKey});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(sim({"defaults", "write", kSuite, "sharedUid", "-string", "user-1"}).exitCode, 0);
  }

  // Every command's output is checked for the key.
  testsupport::ProcessResult sim(std::vector<std::string> args) {
    // Every command runs the simulator against a container inside this test's temp dir, so state
    // carries from one command to the next within a test.
    args.insert(args.begin(), {SIMDEVICE_PATH, "--container", dir / "device"});
    auto r = testsupport::runProcess(args);
    EXPECT_EQ(r.out.find(kApiKey), std::string::npos) << "the API key reached the output";
    EXPECT_EQ(r.err.find(kApiKey), std::string::npos) << "the API key reached the errors";
    return r;
  }
  // result comes from the --out file, lines from stdout, and err from stderr.
  struct Timeline {
    Json result;
    std::vector<std::string> lines;
    std::string err;
  };
  // `now` is in UTC, while calendar days and midnights are judged in `zone`.
  Timeline timeline(const std::string& now, const std::string& zone = "Europe/Madrid",
                    const std::string& locale = "es_ES") {
    const std::string out = dir / "timeline.json";
    auto r = sim({"--now", now, "--tz", zone, "--locale", locale, "--out", out, "widget",
                  "timeline", "AffirmationWidget"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::ifstream file(out);
    // Without exceptions, a missing or unparsable file gives a discarded value, so the failure
    // shows up through the test's expectations instead of as a thrown parse error.
    return {Json::parse(file, nullptr, /*allow_exceptions=*/false), splitLines(r.out), r.err};
  }
  // The whole suite as JSON. Each key maps to an object holding its "value", or "base64" for data.
  Json exported() {
    const std::string out = dir / "export.json";
    EXPECT_EQ(sim({"--out", out, "defaults", "export", kSuite}).exitCode, 0);
    std::ifstream file(out);
    return Json::parse(file, nullptr, /*allow_exceptions=*/false);
  }
  // nullopt when the key is absent. Otherwise the record is exported as base64 data, decoded, then
  // parsed.
  std::optional<Json> savedRecord() {
    Json store = exported();
    if (!store.contains("affirmationData")) return std::nullopt;
    return Json::parse(
        *foundation::base64Decode(store["affirmationData"]["base64"].get<std::string>()));
  }
  // Returns the reload requests recorded since the last drain and empties them.
  std::vector<std::string> drainReloads() { return splitLines(sim({"reloads", "--drain"}).out); }

  LoopbackService service;
  testsupport::TempDir dir;
};

TEST_F(AffirmationOnDevice, OneTimelineFetchesSavesAndReloadsOncePerDay) {
  // A colour stored before the fetch; once the fetched record is saved, the export no longer holds
  // this key.
  ASSERT_EQ(sim({"defaults", "write", kSuite, "affirmationColor", "-string", "#C02121"}).exitCode,
            0);
  // Clears earlier reloads, so the check below counts only those caused by this timeline.
  drainReloads();

  // 09:00Z is 10:00 in Madrid. The entry is not the fetched text, because the record arrives only
  // after the provider has answered.
  Timeline first = timeline("2025-03-05T09:00:00Z");
  EXPECT_EQ(first.result["entries"][0]["affirmation"],
            "Yo sé que cualquiera sería afortunado de tener mi amistad.");
  EXPECT_EQ(service.received().size(), 1u);
  // The relaunched extension's lines follow the provider's.
  const size_t provided = indexOf(first.lines,
                                  "[AffirmationProvider] Provided timeline with 2 "
                                  "entries. Next update at 2025-03-05 23:00:00 +0000.");
  // The identifier's line is printed by the relaunched extension.
  const size_t relaunched = indexOf(first.lines,
                                    "[AffirmationWidget] Received background session "
                                    "event for identifier: "
                                    "com.calmora.app.fetchAffirmationTask");
  EXPECT_LT(provided, relaunched);
  // Needed because provided < relaunched would also pass if this line were missing, since
  // relaunched would then equal lines.size().
  EXPECT_LT(relaunched, first.lines.size());
  EXPECT_LT(indexOf(first.lines, "[NetworkManager BG] urlSessionDidFinishEvents called."),
            first.lines.size());
  // No error output: the session's events were completed.
  EXPECT_EQ(first.err, "");

  EXPECT_EQ(savedRecord(), (Json{{"text", "Eres suficiente."}, {"color", "gold"}}));
  Json store = exported();
  EXPECT_FALSE(store.contains("affirmationColor"));
  // The stored fetch time is the command's --now.
  EXPECT_EQ(store["affirmationLastFetchTime"]["value"], "2025-03-05T09:00:00Z");
  EXPECT_EQ(drainReloads(), std::vector<std::string>{"kind AffirmationWidget"});
  // A finished transfer no longer appears in the listing.
  EXPECT_EQ(sim({"transfers"}).out, "");

  // Later that day: no fetch, the new record on screen.
  Timeline later = timeline("2025-03-05T22:30:00Z");
  EXPECT_EQ(service.received().size(), 1u);
  EXPECT_EQ(later.result["entries"][0]["affirmation"], "Eres suficiente.");
  EXPECT_EQ(later.result["entries"][0]["colorName"], "gold");
  EXPECT_EQ(later.result["entries"][0]["hasUid"], true);

  // The next calendar day (00:30 in Madrid) fetches again.
  service.script({{200, R"({"text":"Hoy también.","color":"sky"})"}});
  // 23:30Z is 00:30 on 6 March in Madrid, so the day check sees a new day and fetches.
  timeline("2025-03-05T23:30:00Z");
  EXPECT_EQ(service.received().size(), 2u);
  EXPECT_EQ(savedRecord(), (Json{{"text", "Hoy también."}, {"color", "sky"}}));
}

// The expected timezone keeps whole hours only: St John's at UTC-3:30 gives "UTC-3", and Kolkata
// at UTC+5:30 gives "UTC+5". The language is the locale's part before the underscore.
TEST_F(AffirmationOnDevice, TheServiceReceivesExactlyTheRequest) {
  static const struct {
    const char* zone;
    const char* locale;
    const char* timezone;
    const char* language;
  } cases[] = {
      {"America/St_Johns", "es_ES", "UTC-3", "es"},
      {"Asia/Tokyo", "en_US", "UTC+9", "en"},
      {"Asia/Kolkata", "pt_BR", "UTC+5", "pt"},
      {"GMT", "fr_FR", "UTC+0", "fr"},
  };
  // Days 1 to 4 of March, with the date built as "2025-03-0" plus one digit, so each case falls on
  // a different local day in its zone.
  int day = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    // A new day each time (before daylight saving starts), so that each timeline fetches.
    timeline("2025-03-0" + std::to_string(day++) + "T12:00:00Z", c.zone, c.locale);
    // back() is this iteration's request, because each timeline makes exactly one.
    const LoopbackService::Received r = service.received().back();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/api/widgets/get_affirmation");
    EXPECT_EQ(r.headers.find("Content-Type")->second, "application/json");
    EXPECT_EQ(r.headers.find("X-API-KEY")->second, kApiKey);
    EXPECT_EQ(Json::parse(r.body), (Json{{"locale", c.language},
                                         {"timezone", c.timezone},
                                         {"appVersion", "4.47.3"},
                                         {"uid", "user-1"},
                                         {"user_os", "ios"},
                                         {"os", "ios"},
                                         {"internal", {{"events", Json::array()}}}}));
  }
}

TEST_F(AffirmationOnDevice, FailuresSaveNothingAndCompleteTheEvents) {
  // 400 ms is under the 1200 ms delay case, so that transfer times out.
  ScopedEnv timeout("SIMDEVICE_TRANSFER_TIMEOUT_MS", "400");
  const struct {
    const char* name;
    LoopbackService::Answer answer;
    std::vector<std::string> lines;
  } cases[] = {
      {"404",
       {404, R"({"error":"nope"})"},
       {"[NetworkManager BG] HTTP Status Code: 404",
        "[NetworkManager BG] Error response body: {\"error\":\"nope\"}"}},
      {"500",
       {500, "boom"},
       {"[NetworkManager BG] Download task completed with non-success "
        "status: 500"}},
      {"no text",
       {200, R"({"color":"sky"})"},
       {"[NetworkManager BG] Failed to parse JSON correctly."}},
      {"an array",
       {200, R"([{"text":"x"}])"},
       {"[NetworkManager - Pebblenook BG Parsing] Failed to cast JSON object to [String: Any]."}},
      {"empty", {200, ""}, {"[NetworkManager BG] Failed to parse JSON correctly."}},
      {"huge",
       {200, R"({"text":")" + std::string(1100 * 1024, 'x') + R"("})"},
       {"[NetworkManager BG] Response body of 1126411 bytes is larger than 1048576 bytes; it was "
        "not read."}},
      {"slower than the timeout",
       {200, R"({"text":"late"})", /*delayMs=*/1200},
       {"[NetworkManager BG] Task completed with error: The request timed out."}},
      {"dropped mid-body",
       {200, R"({"text":"cut"})", 0, /*dropMidBody=*/true},
       {"[NetworkManager BG] Task completed with error: The network connection was lost.",
        "[NetworkManager BG] Error context - HTTP Status: 200"}},
  };
  // Days run from 1 to 8 of May, zero-padded by hand.
  int day = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.script({c.answer});
    Timeline t = timeline("2025-05-" + std::string(day < 10 ? "0" : "") + std::to_string(day) +
                          "T12:00:00Z");
    ++day;
    for (const std::string& line : c.lines) {
      EXPECT_LT(indexOf(t.lines, line), t.lines.size()) << "missing: " << line;
    }
    // Exactly one finish-events line, even when the transfer fails.
    EXPECT_EQ(std::count(t.lines.begin(), t.lines.end(),
                         "[NetworkManager BG] urlSessionDidFinishEvents called."),
              1);
    EXPECT_EQ(t.err, "") << "the events were not completed";
    // None of the failures saves a record, asks for a reload or leaves a transfer behind.
    EXPECT_EQ(savedRecord(), std::nullopt);
    EXPECT_TRUE(drainReloads().empty());
    EXPECT_EQ(sim({"transfers"}).out, "");
  }
}

// --no-settle returns before the device performs the transfer. The service gets the request only
// when `transfers --run` performs it later.
TEST_F(AffirmationOnDevice, ANoSettleCommandLeavesTheTransferForTransfersRun) {
  auto r = sim(
      {"--no-settle", "--now", "2025-03-05T09:00:00Z", "widget", "timeline", "AffirmationWidget"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(service.received().empty());
  const std::string out = dir / "transfers.json";
  auto listed = sim({"--out", out, "transfers"});
  EXPECT_EQ(listed.out, "1\tcom.calmora.app.fetchAffirmationTask\tpending\tPOST " +
                            service.baseURL() + "/api/widgets/get_affirmation\n");
  std::ifstream file(out);
  Json json = Json::parse(file);
  // The second header is stored by setting name, not by value; the key is resolved when the
  // transfer runs.
  EXPECT_EQ(json["transfers"][0]["request"]["headers"][1],
            (Json{{"name", "X-API-KEY"}, {"setting", "ApiKey"}}));
  // Neither the listing nor the record in the container holds the key.
  std::ifstream record(dir / "device/Transfers/1.json");
  std::stringstream text;
  text << record.rdbuf();
  EXPECT_EQ(text.str().find(kApiKey), std::string::npos);

  // The same --now as the deferred command, so the saved fetch time and the day stay the same.
  auto run = sim({"--now", "2025-03-05T09:00:00Z", "transfers", "--run"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(service.received().size(), 1u);
  EXPECT_EQ(service.received()[0].headers.find("X-API-KEY")->second, kApiKey);
  EXPECT_EQ(savedRecord(), (Json{{"text", "Eres suficiente."}, {"color", "gold"}}));
  EXPECT_EQ(sim({"transfers"}).out, "");
}

TEST_F(AffirmationOnDevice, AServiceThatIsDownIsATransportError) {
  // The temporary service is destroyed when the lambda returns, so its server has stopped before
  // the URL is used.
  const std::string down = [] {
    LoopbackService gone;
    return gone.baseURL();
  }();
  // A second install replaces the ApiBaseUrl that SetUp set.
  ASSERT_EQ(sim({"install", "--setting", "ApiBaseUrl=" + down, "--setting",
                 std::string("ApiKey=") + kApiKey})
                .exitCode,
            0);
  Timeline t = timeline("2025-03-05T09:00:00Z");
  EXPECT_LT(indexOf(t.lines,
                    "[NetworkManager BG] Task completed with error: Could not connect to "
                    "the server."),
            t.lines.size());
  EXPECT_EQ(savedRecord(), std::nullopt);
}

}  // namespace
