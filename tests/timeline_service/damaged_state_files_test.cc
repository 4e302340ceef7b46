// The device's state files damaged under it: a home screen, a clock, a background transfer
// record or a running device's owner file that was cut short, holds values of the wrong type,
// is binary or is another program's data. `simdevice home` reports the file and what is wrong
// with a non-zero status, never aborts ("terminate called ... type_error", as a home.json with
// "locale": 5 did), never starts afresh (a cut or binary home.json was taken for an empty home
// screen), and leaves every byte of the container as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <vector>

#include "foundation/json.h"
#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using foundation::Json;
using testsupport::readFile;

// Every file of a folder by path, with its bytes; folders as themselves.
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const std::string& root) {
  Snapshot files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    files[path] = entry.is_regular_file() ? readFile(path) : "<folder>";
  }
  return files;
}

// The paths added, removed or changed between two snapshots.
std::vector<std::string> changes(const Snapshot& before, const Snapshot& after) {
  std::vector<std::string> changed;
  for (const auto& [path, bytes] : before) {
    auto it = after.find(path);
    if (it == after.end()) {
      changed.push_back("removed " + path);
    } else if (it->second != bytes) {
      changed.push_back("changed " + path);
    }
  }
  for (const auto& [path, bytes] : after) {
    if (!before.count(path)) changed.push_back("added " + path);
  }
  return changed;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class DamagedStateFilesTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  std::string container = dir / "device";
  std::string out = dir / "home.json";

  testsupport::ProcessResult simdevice(std::vector<std::string> args) {
    std::vector<std::string> argv = {SIMDEVICE_PATH,  "--container", container, "--tz",
                                     "Europe/Madrid", "--locale",    "en_US"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::runProcess(argv);
  }
};

TEST_F(DamagedStateFilesTest, ADamagedFileIsReportedByNameAndTheContainerStaysAsItWas) {
  ASSERT_EQ(simdevice({"time", "set", "2025-03-05T09:00:00+01:00"}).exitCode, 0);
  auto placed = simdevice({"home"});
  ASSERT_EQ(placed.exitCode, 0) << placed.err;
  const std::string homeFile = container + "/WidgetKit/home.json";
  const std::string clockFile = container + "/Device/clock.json";
  const std::string home = readFile(homeFile);
  const std::string clock = readFile(clockFile);
  const Json homeJson = Json::parse(home);
  ASSERT_FALSE(homeJson["widgets"].empty());
  // A home screen with one member changed.
  auto homeWith = [&](const std::function<void(Json&)>& change) {
    Json damaged = homeJson;
    change(damaged);
    return damaged.dump(2);
  };
  const std::string binary("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18);
  const std::string otherProgram = R"({"name": "notes", "version": 3, "items": []})";

  static const char* kHome = "WidgetKit/home.json";
  static const char* kClock = "Device/clock.json";
  static const char* kTransfer = "Transfers/1.json";
  static const char* kOwner = "Device/owner.json";
  const struct {
    const char* name;
    const char* file;  // in the container
    std::string bytes;
    const char* problem;  // what the message says is wrong
  } cases[] = {
      {"home: the locale a number", kHome, homeWith([](Json& j) { j["locale"] = 5; }),
       "locale: expected a string, found an integer (5)"},
      {"home: a budget limit in words", kHome,
       homeWith([](Json& j) { j["widgets"][0]["budget"]["limit"] = "fifty"; }),
       "widgets[0].budget.limit: expected an integer, found a string"},
      {"home: a refresh time that is no time", kHome,
       homeWith([](Json& j) { j["widgets"][1]["nextRefresh"] = "tomorrow"; }),
       "widgets[1].nextRefresh: expected an ISO 8601 time, found \"tomorrow\""},
      {"home: the widgets an object", kHome,
       homeWith([](Json& j) { j["widgets"] = Json::object(); }),
       "widgets: expected an array, found an object"},
      {"home: a picture outside the archive", kHome,
       homeWith([](Json& j) { j["widgets"][0]["placeholder"]["png"] = "/etc/hosts"; }),
       "widgets[0].placeholder.png: a file outside the home screen's archive"},
      {"home: cut short", kHome, home.substr(0, home.size() / 2), "not JSON (parse error"},
      {"home: empty", kHome, "", "empty, not JSON text"},
      {"home: another program's data", kHome, otherProgram,
       "not a home screen (it has neither \"widgets\" nor \"journalPosition\")"},
      {"home: a JSON array", kHome, "[1, 2, 3]", "JSON text that is an array, not an object"},
      {"home: binary", kHome, binary, "binary data, not JSON text"},
      {"clock: the mode a number", kClock, R"({"mode": 5})",
       "mode: expected a string, found an integer (5)"},
      {"clock: the anchor in seconds", kClock, R"({"mode": "frozen", "anchor": 1741161600})",
       "anchor: expected an ISO 8601 time, found an integer (1741161600)"},
      {"clock: a mode it does not know", kClock,
       R"({"mode": "fast", "anchor": "2025-03-05T08:00:00Z"})",
       "mode: expected \"real\", \"frozen\" or \"running\", found \"fast\""},
      {"clock: cut short", kClock, clock.substr(0, clock.size() - 4), "not JSON (parse error"},
      {"clock: another program's data", kClock, otherProgram, "mode: missing"},
      {"clock: binary", kClock, binary, "binary data, not JSON text"},
      {"transfer: the URL a number", kTransfer, R"({"task": 1, "request": {"url": 5}})",
       "request.url: expected a string, found an integer (5)"},
      {"transfer: under another task's name", kTransfer,
       R"({"task": 2, "session": "s", "request": {"url": "http://127.0.0.1:1/"}})",
       "task: 2 is not the task of its name"},
      {"transfer: cut short", kTransfer, R"({"task": 1, "request": {"url": "http://12)",
       "not JSON (parse error"},
      {"owner: the pid in words", kOwner, R"({"pid": "twelve", "command": "serve"})",
       "pid: expected an integer, found a string"},
      {"owner: a channel elsewhere", kOwner,
       R"({"pid": 12, "command": "serve", "channel": "/tmp/elsewhere.sock"})",
       "channel: not this container's command channel"},
      {"owner: binary", kOwner, binary, "binary data, not JSON text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = container + "/" + c.file;
    const std::string kept = readFile(path);
    const bool existed = fs::exists(path);
    writeFile(path, c.bytes);
    // An owner file is read only while a live process holds the container's owner lock.
    int lock = -1;
    if (std::string(c.file) == kOwner) {
      lock = ::open((container + "/Device/owner.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_GE(lock, 0);
      ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    }
    const auto before = snapshot(container);

    auto r = simdevice({"home", "--out", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("simdevice: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(path + " is damaged: " + c.problem), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("home screen at"), std::string::npos) << "a fresh start: " << r.out;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(changes(before, snapshot(container)), std::vector<std::string>{});

    if (lock >= 0) ::close(lock);
    if (existed) {
      writeFile(path, kept);
    } else {
      fs::remove(path);
    }
  }
  // Mended, the device goes on from the home screen it had.
  auto again = simdevice({"home"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(readFile(homeFile), home);
}

// Whatever escapes a command is caught once, in simdevice's main: a JSON value of the wrong type
// in a picture's layout (a link whose destination is a number) ends `tap` with its message and
// status 1 instead of "terminate called".
TEST_F(DamagedStateFilesTest, AnErrorEscapingACommandIsItsMessageWithStatusOne) {
  ASSERT_EQ(simdevice({"time", "set", "2025-03-05T09:00:00+01:00"}).exitCode, 0);
  ASSERT_EQ(simdevice({"home"}).exitCode, 0);
  const Json home = Json::parse(readFile(container + "/WidgetKit/home.json"));
  std::string layout;
  for (const Json& w : home["widgets"]) {
    if (w["kind"] == "StreakWidget") layout = w["entries"][0]["layout"].get<std::string>();
  }
  ASSERT_FALSE(layout.empty());
  writeFile(layout, R"({"root": {"kind": "Link", "destination": 5}, "size": {}})");

  auto r = simdevice({"tap", "StreakWidget", "--link", "1"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.rfind("simdevice: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("type must be string, but is number"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
}

}  // namespace
