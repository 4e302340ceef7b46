// The development affirmation service as a real process on a free loopback port: its answers
// per locale, the key check, every scripted misbehaviour, the control endpoints, and how it
// starts and stops.
#include "support/affirmation_service.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

namespace {

using nlohmann::json;
using testsupport::AffirmationServiceProcess;
using testsupport::HttpAnswer;
using testsupport::httpExchange;

// Passed to every fixture service with --api-key; NeverPrintsTheKey searches the service output
// for it.
constexpr const char* kKey = "test-key-7f3a";
// The one path that is not a control endpoint; only requests to it are recorded.
constexpr const char* kPath = "/api/widgets/get_affirmation";

// The same fields the widget sends; only the locale differs between calls.
json requestBody(const std::string& locale) {
  return {{"locale", locale},
          {"timezone", "UTC+1"},
          {"appVersion", "4.47.3"},
          {"uid", "user-1"},
          {"user_os", "ios"},
          {"os", "ios"},
          {"internal", {{"events", json::array()}}}};
}

// Each test starts its own service process; port() of 0 means it never started listening.
class AffirmationServiceTest : public ::testing::Test {
 protected:
  HttpAnswer ask(const std::string& body, const std::string& key = kKey) {
    return httpExchange(service_.port(), "POST", kPath,
                        {{"Content-Type", "application/json"}, {"X-API-KEY", key}}, body);
  }
  HttpAnswer askIn(const std::string& locale) { return ask(requestBody(locale).dump()); }
  // Queues the array's answers for the next requests, in order; a refused script fails the test
  // here.
  void script(const json& answers) {
    HttpAnswer queued =
        httpExchange(service_.port(), "POST", "/control/script", {}, answers.dump());
    ASSERT_EQ(queued.status, 200) << queued.body;
  }
  // Clears the recorded requests and any queued script.
  void reset() { ASSERT_EQ(httpExchange(service_.port(), "POST", "/control/reset").status, 200); }
  // Parses without a fallback, so a malformed answer throws and fails the test.
  json requests() {
    return json::parse(httpExchange(service_.port(), "GET", "/control/requests").body);
  }

  AffirmationServiceProcess service_{AFFIRMATION_SERVICE_PATH, {"--api-key", kKey}};
};

TEST_F(AffirmationServiceTest, PrintsOneListeningLineWithItsPort) {
  ASSERT_GT(service_.port(), 0) << service_.output();
  EXPECT_EQ(service_.firstLine(),
            "listening on http://127.0.0.1:" + std::to_string(service_.port()));
}

TEST_F(AffirmationServiceTest, AnswersInTheLocaleAskedForAndSpanishOtherwise) {
  // The first answer after a reset, per locale: ours differ, every other locale gets Spanish.
  std::map<std::string, std::string> texts;
  // "de", the empty locale and an unknown one must all get the Spanish text.
  for (const std::string locale : {"es", "en", "pt", "fr", "de", "", "zz-ZZ"}) {
    reset();
    HttpAnswer answer = askIn(locale);
    ASSERT_EQ(answer.status, 200) << locale;
    EXPECT_EQ(answer.headers["content-type"], "application/json");
    json body = json::parse(answer.body);
    ASSERT_TRUE(body.is_object());
    ASSERT_TRUE(body["text"].is_string()) << answer.body;
    EXPECT_FALSE(body["text"].get<std::string>().empty());
    texts[locale] = body["text"];
  }
  // The four supported locales must give four different first answers.
  std::set<std::string> distinct = {texts["es"], texts["en"], texts["pt"], texts["fr"]};
  EXPECT_EQ(distinct.size(), 4u);
  EXPECT_EQ(texts["de"], texts["es"]);
  EXPECT_EQ(texts[""], texts["es"]);
  EXPECT_EQ(texts["zz-ZZ"], texts["es"]);

  reset();
  // A request with no locale field at all is answered in Spanish too.
  json noLocale = requestBody("en");
  noLocale.erase("locale");
  EXPECT_EQ(json::parse(ask(noLocale.dump()).body)["text"], texts["es"]);
}

TEST_F(AffirmationServiceTest, RotatesThroughTheThreeColourNames) {
  std::vector<std::string> colours;
  // Alternating locales shows the colour rotation does not depend on the locale: blush, gold, sky,
  // then again from blush.
  for (int i = 0; i < 6; ++i) {
    HttpAnswer answer = askIn(i % 2 ? "en" : "fr");
    ASSERT_EQ(answer.status, 200);
    colours.push_back(json::parse(answer.body)["color"]);
  }
  EXPECT_EQ(colours, (std::vector<std::string>{"blush", "gold", "sky", "blush", "gold", "sky"}));
}

// The header name matches in any case; the value must equal the key exactly, so prefixes and
// longer strings are refused.
TEST_F(AffirmationServiceTest, ChecksTheApiKey) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  } cases[] = {
      {"right key", {{"X-API-KEY", kKey}}, 200},
      {"header name in another case", {{"x-api-key", kKey}}, 200},
      {"missing", {}, 401},
      {"empty", {{"X-API-KEY", ""}}, 401},
      {"wrong", {{"X-API-KEY", "test-key-7f3b"}}, 401},
      {"prefix of the key", {{"X-API-KEY", "test-key"}}, 401},
      {"key with more after it", {{"X-API-KEY", std::string(kKey) + "x"}}, 401},
  };
  for (const auto& c : cases) {
    HttpAnswer answer =
        httpExchange(service_.port(), "POST", kPath, c.headers, requestBody("en").dump());
    EXPECT_EQ(answer.status, c.status) << c.name;
    json body = json::parse(answer.body, nullptr, false);
    if (c.status == 401) {
      EXPECT_TRUE(body.contains("error")) << c.name;
      // A refusal never echoes the expected key.
      EXPECT_EQ(answer.body.find(kKey), std::string::npos) << c.name;
    }
  }
}

TEST_F(AffirmationServiceTest, RejectsABodyThatIsNotTheRequestObject) {
  // The last body is cut-off JSON; non-objects and a locale that is not a string are refused too.
  for (const std::string body :
       {"", "not json", "[]", R"(["es"])", "\"es\"", "42", R"({"locale": 7})",
        R"({"locale": null})", "{\"locale\": \"es\""}) {
    HttpAnswer answer = ask(body);
    EXPECT_EQ(answer.status, 400) << body;
    EXPECT_TRUE(json::parse(answer.body, nullptr, false).contains("error")) << body;
  }
  // A body that is wrong and a key that is wrong: the key is checked first.
  EXPECT_EQ(ask("not json", "wrong").status, 401);
}

// Queued all at once, the answers are used one per request; an entry without a body keeps the
// normal affirmation body.
TEST_F(AffirmationServiceTest, ScriptedAnswersReplaceTheNextAnswersInOrder) {
  struct Case {
    const char* name;
    json scripted;
    int status;
    std::string body;
  } cases[] = {
      {"not found",
       {{"status", 404}, {"body", "<html>Not Found</html>"}},
       404,
       "<html>Not Found</html>"},
      {"server error",
       {{"status", 500}, {"body", R"({"error":"boom"})"}},
       500,
       R"({"error":"boom"})"},
      {"below 200", {{"status", 199}, {"body", "x"}}, 199, "x"},
      {"redirect without a location", {{"status", 302}, {"body", ""}}, 302, ""},
      {"not JSON", {{"body", "this is not JSON"}}, 200, "this is not JSON"},
      {"no text",
       {{"body", R"({"color":"gold","message":"hola"})"}},
       200,
       R"({"color":"gold","message":"hola"})"},
      {"text not a string",
       {{"body", R"({"text":42,"color":"sky"})"}},
       200,
       R"({"text":42,"color":"sky"})"},
      {"an array",
       {{"body", R"([{"text":"hola","color":"sky"}])"}},
       200,
       R"([{"text":"hola","color":"sky"}])"},
      {"empty", {{"body", ""}}, 200, ""},
      {"status only keeps the affirmation", {{"status", 503}}, 503, ""},
  };
  json all = json::array();
  for (const auto& c : cases) all.push_back(c.scripted);
  script(all);
  for (const auto& c : cases) {
    HttpAnswer answer = askIn("es");
    EXPECT_EQ(answer.status, c.status) << c.name;
    // complete means the whole announced body arrived.
    EXPECT_TRUE(answer.complete) << c.name;
    if (c.scripted.contains("body")) {
      EXPECT_EQ(answer.body, c.body) << c.name;
    } else {
      EXPECT_TRUE(json::parse(answer.body)["text"].is_string()) << c.name;
    }
  }
  // The script is used up: the service answers normally again.
  HttpAnswer after = askIn("es");
  EXPECT_EQ(after.status, 200);
  EXPECT_TRUE(json::parse(after.body)["text"].is_string());
}

TEST_F(AffirmationServiceTest, HugeBodyIsPaddedToItsSizeAndStaysJson) {
  // 3 << 20 is 3145728 bytes; the service pads its answer to that size and it still parses, while
  // bodyBytes of 3 cuts "abcdef" to "abc".
  constexpr long long kHuge = 3 << 20;
  script(json::array({{{"bodyBytes", kHuge}}, {{"body", "abcdef"}, {"bodyBytes", 3}}}));
  HttpAnswer huge = askIn("en");
  EXPECT_EQ(huge.status, 200);
  EXPECT_EQ(huge.contentLength, kHuge);
  ASSERT_EQ(static_cast<long long>(huge.body.size()), kHuge);
  json parsed = json::parse(huge.body);
  EXPECT_TRUE(parsed["text"].is_string());

  HttpAnswer cut = askIn("en");
  EXPECT_EQ(cut.body, "abc");
}

// Content-Length always announces the full size; the connection closes after dropAfterBytes bytes,
// such as 10 of the 29-byte object.
TEST_F(AffirmationServiceTest, DropsTheConnectionMidBody) {
  struct Case {
    json scripted;
    size_t received;
    long long announced;
  } cases[] = {
      {{{"body", R"({"text":"hola","color":"sky"})"}, {"dropAfterBytes", 10}}, 10, 29},
      {{{"bodyBytes", 2 << 20}, {"dropAfterBytes", 100'000}}, 100'000, 2 << 20},
      {{{"body", "abc"}, {"dropAfterBytes", 0}}, 0, 3},
  };
  for (const auto& c : cases) {
    script(json::array({c.scripted}));
    HttpAnswer answer = askIn("en");
    EXPECT_EQ(answer.status, 200) << c.scripted;
    EXPECT_EQ(answer.contentLength, c.announced) << c.scripted;
    EXPECT_EQ(answer.body.size(), c.received) << c.scripted;
    EXPECT_FALSE(answer.complete) << c.scripted;
  }
  // Dropping after the whole body is no drop.
  script(json::array({{{"body", "abc"}, {"dropAfterBytes", 3}}}));
  EXPECT_TRUE(askIn("en").complete);
}

TEST_F(AffirmationServiceTest, SlowAnswerWaitsItsDelayFirst) {
  // The delay comes before the answer, so the wait on the steady clock is at least 400 ms.
  script(json::array({{{"delayMs", 400}, {"status", 500}, {"body", "late"}}}));
  auto start = std::chrono::steady_clock::now();
  HttpAnswer answer = askIn("en");
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(400));
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body, "late");
}

TEST_F(AffirmationServiceTest, RefusesAScriptItCannotFollow) {
  // A script must be an array of objects; a status out of range, a negative delay or drop, a
  // fractional size or a non-string body refuses it, even in a later entry.
  for (const std::string bad :
       {"", "{}", R"({"status":500})", "[1]", R"([{"status":"500"}])", R"([{"status":42}])",
        R"([{"status":1000}])", R"([{"delayMs":-1}])", R"([{"bodyBytes":1.5}])",
        R"([{"dropAfterBytes":-3}])", R"([{"body":7}])", R"([{"status":500},{"body":1}])"}) {
    HttpAnswer answer = httpExchange(service_.port(), "POST", "/control/script", {}, bad);
    EXPECT_EQ(answer.status, 400) << bad;
  }
  // Nothing of a refused script was queued.
  EXPECT_EQ(askIn("en").status, 200);
}

// Each recorded request keeps the method, path, body and headers as sent, with nothing added by
// the service.
TEST_F(AffirmationServiceTest, KeepsTheRequestsAsSentUntilReset) {
  std::string body = requestBody("pt").dump();
  HttpAnswer answer = httpExchange(
      service_.port(), "POST", kPath,
      {{"Content-Type", "application/json"}, {"X-API-KEY", kKey}, {"X-Trace", "abc"}}, body);
  ASSERT_EQ(answer.status, 200);
  // A doubled slash is recorded as sent, as a base URL ending in a slash would produce.
  httpExchange(service_.port(), "POST", "//api/widgets/get_affirmation", {{"X-API-KEY", kKey}},
               "{}");

  json seen = requests();
  ASSERT_EQ(seen.size(), 2u) << seen;  // control requests are not kept
  EXPECT_EQ(seen[0]["method"], "POST");
  EXPECT_EQ(seen[0]["path"], kPath);
  EXPECT_EQ(seen[0]["body"], body);
  EXPECT_EQ(seen[0]["headers"]["X-API-KEY"], kKey);
  EXPECT_EQ(seen[0]["headers"]["Content-Type"], "application/json");
  EXPECT_EQ(seen[0]["headers"]["X-Trace"], "abc");
  EXPECT_FALSE(seen[0]["headers"].contains("REMOTE_ADDR"));
  EXPECT_EQ(seen[1]["path"], "//api/widgets/get_affirmation");

  // Reset also drops this queued 500, as the next answer shows.
  script(json::array({{{"status", 500}}}));
  reset();
  EXPECT_EQ(requests(), json::array());
  EXPECT_EQ(askIn("en").status, 200);  // the script went with the reset
}

TEST_F(AffirmationServiceTest, NeverPrintsTheKey) {
  askIn("en");
  ask("{}", "a-wrong-key-9c1d");
  script(json::array({{{"status", 500}}}));
  askIn("en");
  // Stopped before reading output, so all of it is captured.
  ASSERT_EQ(service_.stop(), 0);
  EXPECT_EQ(service_.output().find(kKey), std::string::npos) << service_.output();
  EXPECT_EQ(service_.output().find("a-wrong-key-9c1d"), std::string::npos);
}

// The key comes from the flag first, then from the environment, then from PEBBLENOOK_API_KEY; each
// case refuses the source it overrides.
TEST(AffirmationServiceKeyTest, TakesTheKeyFromTheFlagThenTheEnvironmentThenTheBuild) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    std::string accepted;
    std::string refused;
  } cases[] = {
      {"flag over environment",
       {"--api-key", "from-flag"},
       {"AFFIRMATION_SERVICE_API_KEY=from-env"},
       "from-flag",
       "from-env"},
      {"environment", {}, {"AFFIRMATION_SERVICE_API_KEY=from-env"}, "from-env", PEBBLENOOK_API_KEY},
      {"the extension's build setting", {}, {}, PEBBLENOOK_API_KEY, "from-env"},
  };
  for (const auto& c : cases) {
    AffirmationServiceProcess service(AFFIRMATION_SERVICE_PATH, c.args, c.environment);
    ASSERT_GT(service.port(), 0) << c.name << service.output();
    auto ask = [&](const std::string& key) {
      return httpExchange(service.port(), "POST", kPath, {{"X-API-KEY", key}},
                          requestBody("es").dump())
          .status;
    };
    EXPECT_EQ(ask(c.accepted), 200) << c.name;
    EXPECT_EQ(ask(c.refused), 401) << c.name;
  }
}

// A delay of 600000 ms keeps one answer waiting; the 100 ms sleep lets that request arrive before
// the signal, and stop must still see exit code 0.
TEST(AffirmationServiceProcessTest, EndsCleanlyOnTermAndInterruptEvenWhileAnAnswerWaits) {
  for (int signal : {SIGTERM, SIGINT}) {
    AffirmationServiceProcess service(AFFIRMATION_SERVICE_PATH);
    ASSERT_GT(service.port(), 0);
    httpExchange(service.port(), "POST", "/control/script", {}, R"([{"delayMs": 600000}])");
    std::thread waiting([&] { httpExchange(service.port(), "POST", kPath, {}, "{}"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(service.stop(signal), 0) << signal;
    // The waiting exchange returns once the service ends, so the thread can be joined.
    waiting.join();
  }
}

// A second service on the first one's port exits with 1, reports no port and says it cannot
// listen.
TEST(AffirmationServiceProcessTest, FailsWhenThePortIsTaken) {
  AffirmationServiceProcess first(AFFIRMATION_SERVICE_PATH);
  ASSERT_GT(first.port(), 0);
  AffirmationServiceProcess second(AFFIRMATION_SERVICE_PATH,
                                   {"--port", std::to_string(first.port())});
  EXPECT_EQ(second.port(), 0);
  EXPECT_EQ(second.stop(), 1);
  EXPECT_NE(second.output().find("cannot listen"), std::string::npos) << second.output();
}

}  // namespace
