// `simdevice serve --port 0` in a temporary container: it prints its loopback address, serves
// the page and the device's state, moves its clock on request, and refuses bad requests with a
// 4xx that changes nothing, including paths that try to leave the page's folder and requests
// to another address than the page's own.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>

#include <optional>

#include "foundation/json.h"
#include "support/temp_dir.h"
#include "served_device.h"

namespace {

using foundation::Json;

// Each test starts its own served device in a fresh temporary folder, with the clock fixed by
// --now. It talks to that device over the client the device owns, so client_ is valid only while
// served_ lives.
class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 21:30 at +01:00 is 20:30 UTC. That is the "now" the first test reads back, and every time
    // asserted below counts from it.
    served_ = std::make_unique<servetest::ServedDevice>(
        dir_ / "device", std::vector<std::string>{"--now", "2025-03-05T21:30:00+01:00"});
    // A fatal failure here means gtest skips the test body but still runs TearDown. There the zero
    // port skips stopping a device that never came up.
    ASSERT_GT(served_->port(), 0) << "serve ended before printing its address";
    port_ = served_->port();
    client_ = &served_->client();
  }

  void TearDown() override {
    if (!served_ || served_->port() == 0) return;
    // stop() hands back a wait status. A serve that crashes or exits non-zero while shutting down
    // fails the test even if every request passed.
    const int status = served_->stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  // A failed or non-200 request records a failure but still returns an empty Json, so the caller
  // goes on and reports its own mismatches.
  Json state() {
    auto r = client_->Get("/api/state");
    EXPECT_TRUE(r && r->status == 200);
    return r ? Json::parse(r->body) : Json();
  }

  // The type defaults to JSON. Only the form-post case overrides it, to get a 415.
  httplib::Result post(const std::string& path, const std::string& body,
                       const char* type = "application/json") {
    return client_->Post(path.c_str(), body, type);
  }

  testsupport::TempDir dir_;
  std::unique_ptr<servetest::ServedDevice> served_;
  int port_ = 0;
  httplib::Client* client_ = nullptr;
};

TEST_F(ServeTest, ServesThePageTheWidgetsAndTheirPictures) {
  auto page = client_->Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<script src=\"app.js\">"), std::string::npos);
  Json s = state();
  // The state gives time in UTC: the fixed 21:30+01:00 reads back as 20:30Z.
  EXPECT_EQ(s["now"], "2025-03-05T20:30:00Z");
  ASSERT_EQ(s["widgets"].size(), 4u);
  for (const Json& w : s["widgets"]) {
    auto png = client_->Get("/api/widgets/" + w["kind"].get<std::string>() + "/picture.png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->status, 200);
    // A PNG file's signature holds the letters PNG at bytes 1 to 3, after one leading non-ASCII
    // byte.
    EXPECT_EQ(png->body.substr(1, 3), "PNG");
    EXPECT_EQ(w["budget"]["limit"], 50);
  }
}

TEST_F(ServeTest, TimeJumpsRunPolicyRefreshesInOrder) {
  // 20:30Z plus 3h is 23:30Z, which is 00:30 local at +01:00. The jump therefore crosses the 22:00
  // local slot and local midnight, two refreshes in all.
  auto r = post("/api/time", R"({"action": "advance", "by": "3h"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  Json s = state();
  EXPECT_EQ(s["now"], "2025-03-05T23:30:00Z");
  for (const Json& w : s["widgets"]) {
    if (w["kind"] != "StreakWidget") continue;
    // The 22:00 slot and midnight fell due on the way (local time).
    EXPECT_EQ(w["budget"]["spent"], 2);
    // 08:00 local at +01:00 on the 6th is 07:00Z.
    EXPECT_EQ(w["nextRefresh"], "2025-03-06T07:00:00Z");  // the 08:00 slot
    EXPECT_EQ(w["lastRun"]["reason"], "policy date");
    // The inspector's figures of that run.
    EXPECT_FALSE(w["lastRun"]["log"].empty());
    EXPECT_GT(w["lastRun"]["peakDirtyMemoryKiB"].get<long>(), 0);
    EXPECT_GT(w["lastRun"]["peakResidentMemoryKiB"].get<long>(), 0);
    EXPECT_GT(w["lastRun"]["durationMs"].get<double>(), 0);
  }
}

TEST_F(ServeTest, BadRequestsAreRefusedAndChangeNothing) {
  // Snapshot taken before any bad request, so the checks at the end prove no refusal moved the
  // clock or touched the settings.
  const Json before = state();
  struct Case {
    const char* name;
    std::string path, body, type;
    int status;
  } cases[] = {
      {"unknown action", "/api/time", R"({"action": "rewind"})", "application/json", 400},
      {"bad duration", "/api/time", R"({"action": "advance", "by": "-1h"})", "application/json",
       400},
      {"bad time", "/api/time", R"({"action": "set", "time": "tomorrow"})", "application/json",
       400},
      {"one bad setting spoils all", "/api/settings",
       R"({"appearance": "dark", "device": "nokia-3310"})", "application/json", 400},
      {"not JSON", "/api/settings", "appearance=dark", "application/json", 400},
      {"a form post", "/api/time", R"({"action": "freeze"})", "application/x-www-form-urlencoded",
       415},
      {"unknown method", "/api/app/call", R"({"method": "eval", "args": []})", "application/json",
       400},
      {"unknown widget", "/api/tap", R"({"kind": "Clock", "x": 1, "y": 1})", "application/json",
       404},
      {"tap without a point", "/api/tap", R"({"kind": "StreakWidget"})", "application/json", 400},
  };
  // Each case posts once. Every refusal must carry its status and a non-empty "error" text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = post(c.path, c.body, c.type.c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << r->body;
    EXPECT_FALSE(Json::parse(r->body).value("error", "").empty()) << r->body;
  }
  const Json after = state();
  EXPECT_EQ(after["now"], before["now"]);
  EXPECT_EQ(after["settings"], before["settings"]);
  // None of the refused time actions may have left the clock running.
  EXPECT_EQ(after["running"], false);
}

// Every field of every POST given a value of each JSON type in turn: a clear 4xx with an
// error text, or success; never a server error.
TEST_F(ServeTest, EveryFieldOfTheWrongTypeGetsA4xx) {
  const struct {
    const char* path;
    Json body;  // valid as it stands
  } requests[] = {
      {"/api/time", {{"action", "advance"}, {"by", "1h"}}},
      {"/api/time", {{"action", "set"}, {"time", "2025-03-05T22:00:00+01:00"}}},
      {"/api/time", {{"action", "run"}, {"speed", 1}}},
      {"/api/settings", {{"appearance", "dark"}, {"locale", "es_ES"}}},
      {"/api/tap", {{"kind", "StreakWidget"}, {"x", 1}, {"y", 1}}},
      {"/api/publish", {{"what", "uid"}, {"uid", "user-2"}}},
      {"/api/publish", {{"what", "streak"}, {"count", 3}}},
      {"/api/publish", {{"what", "affirmation"}, {"text", "Hola"}, {"color", "gold"}}},
      {"/api/app/call", {{"method", "saveUid"}, {"args", Json::array({"user-3"})}}},
  };
  // Null, bool, a fraction, a negative integer, empty and non-empty strings, an empty array and an
  // empty object. Each is of a wrong type or range for at least one field.
  const Json values[] = {nullptr, true, 1.5, -7, "", "x", Json::array(), Json::object()};
  for (const auto& request : requests) {
    // One field at a time takes each value while the rest of the body stays valid, so that field
    // alone decides the answer. The nine bodies hold 20 fields, so 20 × 8 = 160 posts.
    for (const auto& [field, valid] : request.body.items()) {
      for (const Json& value : values) {
        // Copied afresh for each try, so one substitution never leaks into the next.
        Json body = request.body;
        body[field] = value;
        SCOPED_TRACE(std::string(request.path) + " " + body.dump());
        auto r = post(request.path, body.dump());
        ASSERT_TRUE(r) << "no answer";
        EXPECT_LT(r->status, 500) << r->body;
        if (r->status >= 400) {
          EXPECT_FALSE(Json::parse(r->body, nullptr, false).value("error", "").empty()) << r->body;
        }
      }
    }
  }
  // Whatever of the 160 posts was accepted, the state must still be readable and its settings
  // still an object.
  EXPECT_EQ(state()["settings"].is_object(), true);
}

// A web page elsewhere can make a name of its own resolve to 127.0.0.1 (DNS rebinding), or post
// from its own origin: it reaches nothing, and changes nothing. The page itself, under any of
// the loopback names, is answered.
TEST_F(ServeTest, OnlyThePagesOwnAddressIsAnswered) {
  const std::string port = std::to_string(port_);
  const std::string call = R"({"method": "saveUid", "args": ["user-evil"]})";
  // The whole state is compared at the end, so a refused call that still saved "user-evil"
  // anywhere shows up.
  const Json before = state();
  const struct {
    const char* name;
    std::string host;
    std::optional<std::string> origin;
    std::string path;  // POSTed with `call` under /api/app/call, else a GET
    int status;
  } cases[] = {
      {"another name", "evil.example:" + port, std::nullopt, "/api/app/call", 403},
      {"another name reading the state", "evil.example:" + port, std::nullopt, "/api/state", 403},
      {"another name asking for the page", "evil.example:" + port, std::nullopt, "/", 403},
      {"a name that starts as ours", "localhost.evil.example:" + port, std::nullopt,
       "/api/app/call", 403},
      {"another port", "127.0.0.1:" + std::to_string(port_ + 1), std::nullopt, "/api/app/call",
       403},
      {"no port", "127.0.0.1", std::nullopt, "/api/app/call", 403},
      {"another origin", "127.0.0.1:" + port, "http://evil.example", "/api/app/call", 403},
      {"an opaque origin", "127.0.0.1:" + port, "null", "/api/app/call", 403},
      {"another scheme", "127.0.0.1:" + port, "https://127.0.0.1:" + port, "/api/app/call", 403},
      {"the page under another loopback name", "127.0.0.1:" + port, "http://localhost:" + port,
       "/api/app/call", 403},
      {"localhost", "localhost:" + port, std::nullopt, "/api/state", 200},
      {"a name's case does not matter", "LocalHost:" + port, "http://LocalHost:" + port,
       "/api/state", 200},
      {"IPv6 loopback from its page", "[::1]:" + port, "http://[::1]:" + port, "/", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Host is replaced so the server sees the name a rebinding page would send. Origin is added
    // only when the case has one, as a browser does on a cross-origin post.
    httplib::Headers headers{{"Host", c.host}};
    if (c.origin) headers.emplace("Origin", *c.origin);
    // Only /api/app/call is posted, with `call` as its body; every other path is fetched with GET.
    auto r = c.path == "/api/app/call"
                 ? client_->Post(c.path.c_str(), headers, call, "application/json")
                 : client_->Get(c.path.c_str(), headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << r->body;
    if (c.status == 403) {
      EXPECT_FALSE(Json::parse(r->body, nullptr, false).value("error", "").empty()) << r->body;
    }
  }
  // A mismatch here means some 403 still had an effect.
  EXPECT_EQ(state(), before) << "a refused request changed the device";

  // The same call from the page itself is taken: the widgets then know the user.
  auto r = client_->Post("/api/app/call", {{"Origin", "http://127.0.0.1:" + port}}, call,
                         "application/json");
  ASSERT_TRUE(r);
  // This call keeps the client's own Host and adds only the page's own Origin, so it differs from
  // the refused "another origin" case only in that header.
  EXPECT_EQ(r->status, 200) << r->body;
  const Json after = state();  // the loop reads a member: the state must outlive it
  for (const Json& w : after["widgets"]) {
    // The Checkin widget's entry reports a uid once saveUid has gone through.
    if (w["kind"] == "Checkin") {
      EXPECT_EQ(w["entry"]["hasUid"], true);
    }
  }
}

TEST_F(ServeTest, NoPathLeavesThePagesFolder) {
  // The paths cover plain "..", percent-encoded dots and slashes, a deep climb, a climb through a
  // subfolder, and a file that does not exist. All must give the same 404, so a refused climb
  // looks just like a missing file.
  for (const char* path :
       {"/../CMakeLists.txt", "/%2e%2e/%2e%2e/CMakeLists.txt", "/..%2f..%2fCMakeLists.txt",
        "/../../../../etc/passwd", "/web/../../live_home.cc", "/no-such-file.js"}) {
    SCOPED_TRACE(path);
    auto r = client_->Get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    // Each body is searched for text from a CMake project file and from the passwd file, so a 404
    // that still leaked file contents fails.
    EXPECT_EQ(r->body.find("project("), std::string::npos);
    EXPECT_EQ(r->body.find("root:"), std::string::npos);
  }
  // A real file in the page's folder must still be served with its own type, so the 404s above
  // cannot come from a server that serves nothing.
  auto css = client_->Get("/style.css");
  ASSERT_TRUE(css);
  EXPECT_EQ(css->status, 200);
  EXPECT_EQ(css->get_header_value("Content-Type"), "text/css; charset=utf-8");
}

}  // namespace
