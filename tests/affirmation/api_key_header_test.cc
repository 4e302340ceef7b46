// An ApiKey holding a carriage return or line feed, installed in the extension's Info.plist,
// against the development affirmation service as a real process: the service never sees a
// second header. The fetch client refuses the key as an invalid setting (its configuration
// error line, without the value); a key that turns bad after the request was recorded is
// refused by the device before anything is sent. A good key afterwards shows the service
// records what it receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/json.h"
#include "support/affirmation_service.h"
#include "support/process.h"
#include "support/temp_dir.h"

// A namespace of its own: the test shares a unit with the other device tests.
namespace api_key_header {
namespace {

using foundation::Json;

constexpr const char* kSuite = "group.com.calmora.calmorapp.widgets";
constexpr const char* kKey = "k";
constexpr const char* kSplitKey = "k\r\nX-Evil: 1";
constexpr const char* kBadConfig =
    "[NetworkManager - Pebblenook] Error: ApiBaseUrl or ApiKey not found or invalid in "
    "Pebblenook Info.plist. Check configuration.";

class ApiKeyHeader : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(service.port(), 0) << service.output();
    ASSERT_EQ(sim({"defaults", "write", kSuite, "sharedUid", "-string", "user-1"}).exitCode, 0);
  }

  // No output of the device shows the header the key would have made.
  testsupport::ProcessResult sim(std::vector<std::string> args) {
    args.insert(args.begin(), {SIMDEVICE_PATH, "--container", dir / "device", "--tz",
                               "Europe/Madrid", "--locale", "es_ES"});
    auto r = testsupport::runProcess(args);
    EXPECT_EQ(r.out.find("X-Evil"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("X-Evil"), std::string::npos) << r.err;
    return r;
  }
  // Every command settles pending transfers before it exits, unless told not to.
  void install(const std::string& key, bool settle = true) {
    std::vector<std::string> args = {"install", "--setting", "ApiBaseUrl=" + service.baseUrl(),
                                     "--setting", "ApiKey=" + key};
    if (!settle) args.insert(args.begin(), "--no-settle");
    auto r = sim(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  testsupport::ProcessResult timeline(const std::string& now, bool settle = true) {
    std::vector<std::string> args = {"--now", now, "widget", "timeline", "AffirmationWidget"};
    if (!settle) args.insert(args.begin(), "--no-settle");
    auto r = sim(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r;
  }
  // What the service received, as it recorded it.
  Json received() {
    auto answer = testsupport::httpExchange(service.port(), "GET", "/control/requests");
    EXPECT_EQ(answer.status, 200) << answer.body;
    return Json::parse(answer.body, nullptr, /*allow_exceptions=*/false);
  }

  testsupport::TempDir dir;
  testsupport::AffirmationServiceProcess service{AFFIRMATION_SERVICE_PATH, {"--api-key", kKey}};
};

TEST_F(ApiKeyHeader, AKeyWithALineBreakNeverReachesTheServiceAsTwoHeaders) {
  // Installed so: the fetch client refuses it as it reads its settings.
  install(kSplitKey);
  auto refused = timeline("2025-03-05T09:00:00Z");
  EXPECT_NE(refused.out.find(kBadConfig), std::string::npos) << refused.out;
  EXPECT_EQ(received(), Json::array());

  // Good when the request was recorded, split when the device came to send it: the device
  // refuses it, naming the setting.
  install(kKey);
  timeline("2025-03-06T09:00:00Z", /*settle=*/false);
  install(kSplitKey, /*settle=*/false);
  auto run = sim({"--now", "2025-03-06T09:05:00Z", "transfers", "--run"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("[NetworkManager BG] Task completed with error: the header X-API-KEY "
                         "names the extension setting ApiKey, which holds a carriage return or "
                         "line feed"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(received(), Json::array());

  // With a good key the service records the request, with the one key header.
  install(kKey);
  timeline("2025-03-07T09:00:00Z");
  Json requests = received();
  ASSERT_EQ(requests.size(), 1u) << requests.dump();
  EXPECT_EQ(requests[0]["headers"]["X-API-KEY"], kKey);
  for (const auto& [name, value] : requests[0]["headers"].items()) {
    EXPECT_NE(name, "X-Evil") << requests.dump();
  }
}

}  // namespace
}  // namespace api_key_header
