// The widget extension killed (SIGKILL, as the system ends an extension) at a known point of
// its work, under the real simdevice: in the middle of a timeline, of a drawing, and while a
// background transfer of the affirmation widget is in flight. The widget falls back as it
// defines, the store and the pictures stay whole, and the transfer's events reach a relaunched
// extension, whose completion is called once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "device_story.h"
#include "support/affirmation_service.h"
#include "support/files.h"
#include "support/sanitizers.h"
#include "support/scoped_env.h"

namespace {

using namespace std::chrono_literals;
using faults::countLines;
using faults::DeviceStory;
using faults::kSuite;
using foundation::Json;
using testsupport::readFile;

constexpr auto kLineWait = std::chrono::milliseconds(30000 * testsupport::kSanitizerSlowdown);

// Where to kill the extension: once it printed a line containing `at`, and `andThen` (when
// given) holds too. With `holdStoreFrom` the suite's write lock is held from the start (an
// empty text) or from a line containing it, so the extension's next store write waits and the
// kill surely lands before that write.
struct KillPoint {
  std::string at;
  std::optional<std::string> holdStoreFrom;
  std::function<bool()> andThen;
};

// Runs `args` on the device and kills the extension at `point`. Gives what the command printed
// and how it ended.
testsupport::ProcessResult killExtensionAt(const DeviceStory& device,
                                           const std::vector<std::string>& args,
                                           const KillPoint& point) {
  std::optional<faults::StoreWriteLock> lock;
  auto holdStore = [&] {
    lock.emplace(device.database());
    EXPECT_TRUE(lock->held());
  };
  if (point.holdStoreFrom && point.holdStoreFrom->empty()) holdStore();
  faults::WatchedProcess command(device.command(args));
  bool reached = true;
  if (point.holdStoreFrom && !point.holdStoreFrom->empty()) {
    reached = command.waitForLine(*point.holdStoreFrom, kLineWait);
    holdStore();
  }
  reached =
      reached && command.waitForLine(point.at, kLineWait) && (!point.andThen || point.andThen());
  const int killed = reached ? command.killChildren(faults::kExtensionProcessName) : 0;
  lock.reset();
  testsupport::ProcessResult result = command.finish();
  EXPECT_TRUE(reached) << "never got to: " << point.at << "\n" << result.out << result.err;
  EXPECT_EQ(killed, 1) << "no running extension to kill at: " << point.at;
  return result;
}

// A streak kept today at 09:00 in Madrid, with rotation indices that the timeline advances.
void writeKeptStreak(const DeviceStory& device) {
  ASSERT_EQ(device
                .sim({"defaults", "write", kSuite, "streakData", "-data-string",
                      R"({"count":7,"timestamp":1741161600})"})
                .exitCode,
            0);
  ASSERT_EQ(device.sim({"defaults", "write", kSuite, "streakImageIndex", "-int", "2"}).exitCode, 0);
}

const std::vector<std::string> kMorning = {
    "--now", "2025-03-05T09:30:00Z", "--tz", "Europe/Madrid", "--locale", "es_ES"};

TEST(ExtensionKilled, MidTimelineTheWidgetKeepsItsPlaceholderAndTheNextTimelineIsUnchanged) {
  DeviceStory killed(kMorning);
  DeviceStory control(kMorning);
  writeKeptStreak(killed);
  writeKeptStreak(control);

  // Killed after reading the record, while it waits to advance the picture rotation.
  const std::string out = killed.path("killed.json");
  auto r = killExtensionAt(killed, {"--out", out, "widget", "timeline", "StreakWidget"},
                           {.at = "[StreakProvider] Deserialized streakCount: 7",
                            .holdStoreFrom = "",
                            .andThen = nullptr});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("was killed by signal 9"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the widget keeps its placeholder"), std::string::npos) << r.err;
  Json result = Json::parse(readFile(out), nullptr, false);
  auto placeholder =
      control.sim({"--out", control.path("p.json"), "widget", "placeholder", "StreakWidget"});
  ASSERT_EQ(placeholder.exitCode, 0) << placeholder.err;
  EXPECT_EQ(result["entries"],
            Json::array({Json::parse(readFile(control.path("p.json")))["entry"]}));
  EXPECT_NE(result.value("error", "").find("killed by signal 9"), std::string::npos) << result;

  // The store is whole, and the next timeline shows what an uninterrupted one shows, with the
  // picture rotation advanced once.
  EXPECT_EQ(faults::integrityCheck(killed.database()), "ok");
  auto again = killed.sim({"--out", out, "widget", "timeline", "StreakWidget"});
  auto reference =
      control.sim({"--out", control.path("t.json"), "widget", "timeline", "StreakWidget"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  ASSERT_EQ(reference.exitCode, 0) << reference.err;
  EXPECT_EQ(Json::parse(readFile(out)), Json::parse(readFile(control.path("t.json"))));
  EXPECT_EQ(killed.sim({"defaults", "read", kSuite, "streakImageIndex"}).out, "3\n");
  EXPECT_EQ(killed.record("streakData"), (Json{{"count", 7}, {"timestamp", 1741161600}}));
}

bool isWholePng(const std::string& bytes) {
  return bytes.size() > 20 && bytes.substr(0, 8) == "\x89PNG\r\n\x1a\n" &&
         bytes.substr(bytes.size() - 8, 4) == "IEND";
}

using testsupport::ScopedEnv;

TEST(ExtensionKilled, MidDrawingThePictureThereStaysWholeAndTheNextDrawingReplacesIt) {
  DeviceStory device(kMorning);
  writeKeptStreak(device);
  ASSERT_EQ(device.sim({"install"}).exitCode, 0);
  const std::string png = device.path("streak.png");
  const std::string layout = device.path("streak.json");
  ASSERT_EQ(device.sim({"widget", "render", "StreakWidget", "--png", png}).exitCode, 0);
  const std::string before = readFile(png);
  ASSERT_TRUE(isWholePng(before));

  // In the evening the streak is broken: the picture to draw differs.
  const std::vector<std::string> evening = {"--now", "2025-03-07T19:30:00Z"};
  const std::vector<std::string> render = {"widget", "render",   "StreakWidget", "--png",
                                           png,      "--layout", layout};

  {
    SCOPED_TRACE("killed once the timeline is done, while the drawing starts");
    // The kill must land before the answer; on a busy machine a try may come too late.
    bool landed = false;
    for (int attempt = 0; attempt < 5 && !landed; ++attempt) {
      faults::WatchedProcess command(device.command(render, evening));
      ASSERT_TRUE(command.waitForLine("[StreakProvider] Timeline generated.", kLineWait));
      command.killChildren(faults::kExtensionProcessName);
      auto r = command.finish();
      if (r.exitCode == 0) {  // it had drawn: start again from the earlier picture
        ASSERT_TRUE(isWholePng(readFile(png)));
        ASSERT_EQ(device.sim({"widget", "render", "StreakWidget", "--png", png}).exitCode, 0);
        std::filesystem::remove(layout);
        continue;
      }
      landed = true;
      EXPECT_EQ(r.exitCode, 1) << r.out;
      EXPECT_NE(r.err.find("was killed by signal 9"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(landed);
    EXPECT_TRUE(readFile(png) == before) << "a drawing that never finished touched the picture ("
                                         << readFile(png).size() << " bytes there now)";
    EXPECT_FALSE(std::filesystem::exists(layout));
  }
  {
    SCOPED_TRACE("killed in the middle of writing the picture");
    // A file size limit far below the picture's: the system kills the extension (SIGXFSZ) at
    // the write that crosses it. The snapshot reads nothing and writes nothing to the store.
    const std::string limited = device.path("limited-extension.sh");
    std::ofstream(limited) << "#!/bin/bash\nulimit -f 8\nexec '" << EXTENSION_PATH << "' \"$@\"\n";
    std::filesystem::permissions(limited, std::filesystem::perms::owner_all);
    ScopedEnv extension("SIMDEVICE_EXTENSION_EXECUTABLE", limited);
    std::vector<std::string> snapshot = render;
    snapshot.push_back("--snapshot");
    auto r = device.sim(snapshot, evening);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.err.find("was killed by signal 25"), std::string::npos) << r.err;
    EXPECT_TRUE(readFile(png) == before) << "a picture that was never written whole replaced it ("
                                         << readFile(png).size() << " bytes there now)";
    EXPECT_FALSE(std::filesystem::exists(layout));
  }

  auto again = device.sim(render, evening);
  ASSERT_EQ(again.exitCode, 0) << again.err;
  const std::string after = readFile(png);
  EXPECT_TRUE(isWholePng(after));
  EXPECT_NE(after, before);
  EXPECT_TRUE(std::filesystem::exists(layout));
}

// The affirmation widget with its service (the development service, a real process) and a
// user id; the service answers the first request with `kFetched`.
class TransferInFlight : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(service.port(), 0) << service.output();
    ASSERT_EQ(device
                  .sim({"install", "--setting", "ApiBaseUrl=" + service.baseUrl(), "--setting",
                        std::string("ApiKey=") + kKey})
                  .exitCode,
              0);
    ASSERT_EQ(device.sim({"defaults", "write", kSuite, "sharedUid", "-string", "user-1"}).exitCode,
              0);
    auto scripted = testsupport::httpExchange(
        service.port(), "POST", "/control/script", {{"Content-Type", "application/json"}},
        R"([{"status":200,"body":"{\"text\":\"Respira.\",\"color\":\"sky\"}"}])");
    ASSERT_EQ(scripted.status, 200) << scripted.body;
    device.drainReloads();
  }

  size_t requestsServed() {
    auto answer = testsupport::httpExchange(service.port(), "GET", "/control/requests");
    Json requests = Json::parse(answer.body, nullptr, false);
    return requests.is_array() ? requests.size() : 0;
  }

  // The fetched record is saved, one reload asked for it, the events were completed once, and
  // no transfer is left.
  void expectFetchedOnce(const testsupport::ProcessResult& delivery) {
    EXPECT_EQ(device.record("affirmationData"), kFetched);
    EXPECT_EQ(countLines(delivery.out, "[NetworkManager BG] urlSessionDidFinishEvents called."), 1u)
        << delivery.out;
    EXPECT_EQ(delivery.err.find("complete"), std::string::npos) << delivery.err;
    EXPECT_EQ(device.drainReloads(), std::vector<std::string>{"kind AffirmationWidget"});
    EXPECT_EQ(device.transfers(), "");
    EXPECT_EQ(requestsServed(), 1u) << "the transfer was repeated";
  }

  static constexpr const char* kKey = "fault-key-41c9";
  const Json kFetched = Json{{"text", "Respira."}, {"color", "sky"}};
  testsupport::AffirmationServiceProcess service{AFFIRMATION_SERVICE_PATH, {"--api-key", kKey}};
  DeviceStory device{kMorning};
};

TEST_F(TransferInFlight, KilledAfterHandingTheDownloadOverTheDeviceRelaunchesItForTheEvents) {
  // Killed once the download is recorded, while the provider waits to store the fetch time.
  auto r = killExtensionAt(
      device, {"widget", "timeline", "AffirmationWidget"},
      {.at = "[NetworkManager - Pebblenook] Starting background download task for affirmation.",
       .holdStoreFrom = "",
       .andThen = [&] {
         return faults::waitForFile(device.transfersFolder(), ".json", kLineWait);
       }});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("the widget keeps its placeholder"), std::string::npos) << r.err;
  // Before the command ended, the transfer ran and a new extension process took its events.
  const size_t relaunch = r.out.find("[AffirmationWidget] Received background session event");
  EXPECT_NE(relaunch, std::string::npos) << r.out;
  expectFetchedOnce(r);
  EXPECT_EQ(faults::integrityCheck(device.database()), "ok");
}

TEST_F(TransferInFlight, KilledWhileTakingTheEventsTheNextCommandDeliversThemAgain) {
  // Killed while the relaunched extension takes the events, before it can save the record.
  // The timeline's own process has written what it writes once it provided the timeline.
  auto r = killExtensionAt(device, {"widget", "timeline", "AffirmationWidget"},
                           {.at = "[AffirmationWidget] Received background session event",
                            .holdStoreFrom = "[AffirmationProvider] Provided timeline with",
                            .andThen = nullptr});
  EXPECT_EQ(r.exitCode, 0) << r.err;  // the timeline itself was answered
  EXPECT_NE(r.err.find("background transfer events not delivered"), std::string::npos) << r.err;
  EXPECT_NE(device.transfers().find("\tfinished\t"), std::string::npos);

  // Later that day nothing new is fetched, but the device relaunches the extension for the
  // events the killed one never took.
  auto later =
      device.sim({"widget", "timeline", "AffirmationWidget"}, {"--now", "2025-03-05T11:00:00Z"});
  EXPECT_EQ(later.exitCode, 0) << later.err;
  expectFetchedOnce(later);
  auto shown =
      device.sim({"--out", device.path("t.json"), "widget", "timeline", "AffirmationWidget"},
                 {"--now", "2025-03-05T12:00:00Z"});
  EXPECT_EQ(Json::parse(readFile(device.path("t.json")))["entries"][0]["affirmation"], "Respira.");
}

}  // namespace
