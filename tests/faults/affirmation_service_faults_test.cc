// The affirmation service failing under the real device: down, slower than the transfer's
// timeout, answering 500, dropping the connection in the middle of the body. The service is the
// development service as a real process, steered through its control endpoint; the device
// performs the transfer and relaunches the extension for its events. In each case the widget
// keeps the affirmation it had, nothing is saved or retried that day, the events are completed
// once, and the next day's fetch works again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "device_story.h"
#include "support/affirmation_service.h"
#include "support/files.h"
#include "support/sanitizers.h"
#include "support/scoped_env.h"

namespace {

using faults::countLines;
using faults::DeviceStory;
using faults::kSuite;
using foundation::Json;
using testsupport::readFile;

constexpr const char* kKey = "fault-key-41c9";
const std::vector<std::string> kDevice = {"--tz", "Europe/Madrid", "--locale", "es_ES"};

using testsupport::ScopedEnv;

struct Fault {
  const char* name;
  // The scripted answer (a JSON object for /control/script), or nullptr: the service is down.
  const char* answer;
  const char* logged;  // the line that says what went wrong
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

class AffirmationServiceFaults : public ::testing::TestWithParam<Fault> {};

TEST_P(AffirmationServiceFaults, TheWidgetKeepsItsAffirmationAndTheNextDayFetchesAgain) {
  const Fault& fault = GetParam();
  // Long enough for a sanitizer build's transfer, far shorter than the slow answer below.
  ScopedEnv timeout("SIMDEVICE_TRANSFER_TIMEOUT_MS",
                    std::to_string(500 * testsupport::kSanitizerSlowdown));
  testsupport::AffirmationServiceProcess service(AFFIRMATION_SERVICE_PATH, {"--api-key", kKey});
  ASSERT_NE(service.port(), 0) << service.output();
  DeviceStory device(kDevice);
  ASSERT_EQ(device
                .sim({"install", "--setting", "ApiBaseUrl=" + service.baseUrl(), "--setting",
                      std::string("ApiKey=") + kKey})
                .exitCode,
            0);
  ASSERT_EQ(device.sim({"defaults", "write", kSuite, "sharedUid", "-string", "user-1"}).exitCode,
            0);
  // Yesterday's affirmation, fetched then.
  const Json kept{{"text", "Ayer fue un buen día."}, {"color", "gold"}};
  ASSERT_EQ(
      device.sim({"defaults", "write", kSuite, "affirmationData", "-data-string", kept.dump()})
          .exitCode,
      0);
  ASSERT_EQ(device
                .sim({"defaults", "write", kSuite, "affirmationLastFetchTime", "-date",
                      "2025-03-04T09:00:00Z"})
                .exitCode,
            0);
  device.drainReloads();

  int port = service.port();
  if (fault.answer) {
    auto scripted = testsupport::httpExchange(port, "POST", "/control/script",
                                              {{"Content-Type", "application/json"}},
                                              std::string("[") + fault.answer + "]");
    ASSERT_EQ(scripted.status, 200) << scripted.body;
  } else {
    service.stop();
  }

  // The first timeline of the day fetches; the device performs the transfer and relaunches the
  // extension with its failure.
  const std::string out = device.path("timeline.json");
  auto today = device.sim({"--out", out, "widget", "timeline", "AffirmationWidget"},
                          {"--now", "2025-03-05T09:00:00Z"});
  ASSERT_EQ(today.exitCode, 0) << today.err;
  EXPECT_EQ(today.err, "") << "the events were not completed, or not once";
  EXPECT_NE(today.out.find(fault.logged), std::string::npos) << today.out;
  EXPECT_EQ(countLines(today.out, "[NetworkManager BG] urlSessionDidFinishEvents called."), 1u)
      << today.out;
  EXPECT_EQ(device.record("affirmationData"), kept);
  EXPECT_EQ(device.drainReloads(), std::vector<std::string>{});
  EXPECT_EQ(device.transfers(), "");
  EXPECT_EQ(faults::integrityCheck(device.database()), "ok");

  // Later that day the widget shows the kept affirmation and nothing is retried.
  auto later = device.sim({"--out", out, "widget", "timeline", "AffirmationWidget"},
                          {"--now", "2025-03-05T15:00:00Z"});
  ASSERT_EQ(later.exitCode, 0) << later.err;
  Json timeline = Json::parse(readFile(out));
  for (const Json& entry : timeline["entries"]) {
    EXPECT_EQ(entry["affirmation"], kept["text"]);
    EXPECT_EQ(entry["colorName"], kept["color"]);
    EXPECT_EQ(entry["hasUid"], true);
  }
  EXPECT_NE(
      later.out.find("[AffirmationProvider] DECISION: Skipping fetch (last fetch was today)."),
      std::string::npos)
      << later.out;

  // The next day, with the service answering again, the fetch replaces it.
  std::optional<testsupport::AffirmationServiceProcess> back;
  if (!fault.answer) {
    back.emplace(AFFIRMATION_SERVICE_PATH, std::vector<std::string>{"--api-key", kKey});
    ASSERT_NE(back->port(), 0) << back->output();
    port = back->port();
    ASSERT_EQ(device
                  .sim({"install", "--setting", "ApiBaseUrl=" + back->baseUrl(), "--setting",
                        std::string("ApiKey=") + kKey})
                  .exitCode,
              0);
  }
  auto script = testsupport::httpExchange(port, "POST", "/control/script",
                                          {{"Content-Type", "application/json"}},
                                          R"([{"status":200,"body":"{\"text\":\"Hoy sí.\"}"}])");
  ASSERT_EQ(script.status, 200) << script.body;
  auto tomorrow =
      device.sim({"widget", "timeline", "AffirmationWidget"}, {"--now", "2025-03-06T09:00:00Z"});
  ASSERT_EQ(tomorrow.exitCode, 0) << tomorrow.err;
  EXPECT_EQ(device.record("affirmationData"), (Json{{"text", "Hoy sí."}, {"color", "blush"}}));
  EXPECT_EQ(device.drainReloads(), std::vector<std::string>{"kind AffirmationWidget"});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, AffirmationServiceFaults,
    ::testing::Values(
        Fault{"Down", nullptr,
              "[NetworkManager BG] Task completed with error: Could not connect to the server."},
        Fault{"SlowerThanTheTimeout",
              R"({"status":200,"body":"{\"text\":\"Tarde.\"}","delayMs":30000})",
              "[NetworkManager BG] Task completed with error: The request timed out."},
        Fault{"Answering500", R"({"status":500,"body":"{\"error\":\"boom\"}"})",
              "[NetworkManager BG] Download task completed with non-success status: 500"},
        Fault{"DroppingTheConnectionMidBody",
              R"({"status":200,"body":"{\"text\":\"Cortado a medias.\"}","dropAfterBytes":9})",
              "[NetworkManager BG] Task completed with error: The network connection was lost."}),
    [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

}  // namespace
