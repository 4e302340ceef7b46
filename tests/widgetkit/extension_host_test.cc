// The extension side of the timeline service, driven in process: what each request answers,
// how it names what went wrong, and that the bundle is evaluated afresh for every request.
#include "widgetkit/extension_host.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "foundation/dispatch_queue.h"
#include "foundation/json.h"
#include "foundation/notification_center.h"
#include "test_environment.h"
#include "test_widgets.h"
#include "widgetkit/extension_channel.h"

namespace widgetkit_test {
namespace {

using foundation::Json;
using widgetkit::WidgetFamily;

// Each evaluation builds a fresh static configuration from the shared Script. The gallery keys are
// derived from the kind (for example "Medium" gives "Medium_TITLE" and "Medium_DESC"), and the
// families are narrowed to the list given.
class ScriptedWidget final : public widgetkit::Widget {
 public:
  ScriptedWidget(std::string kind, Script& script, std::vector<WidgetFamily> families)
      : kind_(std::move(kind)), script_(script), families_(std::move(families)) {}
  widgetkit::WidgetConfiguration body(const widgetkit::WidgetEnvironment&) const override {
    return staticConfiguration(kind_, script_)
        .configurationDisplayName(kind_ + "_TITLE")
        .description(kind_ + "_DESC")
        .supportedFamilies(families_);
  }

 private:
  std::string kind_;
  // Held by reference, so the bundle's Script must outlive the widget. Any change to its behaviour
  // reaches each widget built afterwards.
  Script& script_;
  std::vector<WidgetFamily> families_;
};

// Declares two widgets in a fixed order, one medium-only and one with both families, and counts
// how often its body is evaluated.
class TwoWidgetBundle final : public widgetkit::WidgetBundle {
 public:
  widgetkit::WidgetList body(const widgetkit::WidgetEnvironment&) const override {
    ++evaluations;
    widgetkit::WidgetList list;
    list.push_back(std::make_unique<ScriptedWidget>(
        "Medium", medium, std::vector<WidgetFamily>{WidgetFamily::kSystemMedium}));
    list.push_back(std::make_unique<ScriptedWidget>(
        "Both", both,
        std::vector<WidgetFamily>{WidgetFamily::kSystemSmall, WidgetFamily::kSystemMedium}));
    return list;
  }
  // These members are mutable because body is const yet must hand out non-const Script references
  // and bump the counter.
  mutable Script medium;
  mutable Script both;
  mutable int evaluations = 0;
};

// The host is declared after test and bundle, so both exist before it is built from them; members
// are initialised in declaration order.
class ExtensionHostTest : public ::testing::Test {
 protected:
  TestEnvironment test;
  TwoWidgetBundle bundle;
  widgetkit::ExtensionHost host{bundle, test.env};

  std::string errorCode(const Json& reply) { return reply["error"].value("code", ""); }
};

// The list reply keeps the raw gallery keys and adds localized forms. The title resolves through
// test.strings to "Mediano", while the description, which has no string set, comes back as its
// key. A widget with no background session reports null.
TEST_F(ExtensionHostTest, ListKeepsBundleOrderWithFamiliesAndGalleryKeys) {
  test.strings["Medium_TITLE"] = "Mediano";
  Json reply = host.handle({{"op", "list"}});
  ASSERT_TRUE(reply["ok"]);
  ASSERT_EQ(reply["widgets"].size(), 2u);
  EXPECT_EQ(reply["widgets"][0], (Json{{"kind", "Medium"},
                                       {"configuration", "static"},
                                       {"families", {"systemMedium"}},
                                       {"configurationDisplayName", "Medium_TITLE"},
                                       {"description", "Medium_DESC"},
                                       {"localizedDisplayName", "Mediano"},
                                       {"localizedDescription", "Medium_DESC"},
                                       {"backgroundSessionIdentifier", nullptr}}));
  EXPECT_EQ(reply["widgets"][1]["families"], (Json{"systemSmall", "systemMedium"}));
}

// With no family given, a request uses the widget's first family, so the medium-only "Medium"
// answers as systemMedium. A short name such as "medium" comes back in its system form.
TEST_F(ExtensionHostTest, EntryRequestsAnswerWithTheWidgetsFirstFamilyByDefault) {
  Json placeholder = host.handle({{"op", "placeholder"}, {"kind", "Medium"}});
  ASSERT_TRUE(placeholder["ok"]) << placeholder;
  EXPECT_EQ(placeholder["family"], "systemMedium");
  EXPECT_EQ(placeholder["entry"]["count"], -1);

  Json timeline = host.handle({{"op", "timeline"}, {"kind", "Both"}, {"family", "medium"}});
  ASSERT_TRUE(timeline["ok"]) << timeline;
  EXPECT_EQ(timeline["family"], "systemMedium");
  EXPECT_EQ(timeline["entries"].size(), 2u);
  EXPECT_EQ(timeline["policy"]["type"], "after");
}

// Each refusal carries a code plus a message naming its cause. An unknown kind lists the known
// kinds in bundle order, an unsupported family names what is supported, and a bad value, a missing
// key, an unknown op or a non-object request is named as well.
TEST_F(ExtensionHostTest, RefusalsNameTheirCause) {
  struct {
    Json request;
    std::string code;
    std::string mentions;
  } cases[] = {
      {{{"op", "timeline"}, {"kind", "Nope"}}, "unknownKind", "Medium, Both"},
      {{{"op", "timeline"}, {"kind", "Medium"}, {"family", "small"}},
       "unsupportedFamily",
       "supports systemMedium"},
      {{{"op", "snapshot"}, {"kind", "Medium"}, {"family", "huge"}}, "badRequest", "huge"},
      {{{"op", "timeline"}}, "badRequest", "kind"},
      {{{"op", "fly"}}, "badRequest", "fly"},
      {Json::array(), "badRequest", "object"},
  };
  for (const auto& c : cases) {
    Json reply = host.handle(c.request);
    EXPECT_FALSE(reply["ok"]) << c.request;
    EXPECT_EQ(errorCode(reply), c.code) << c.request;
    EXPECT_NE(reply["error"].value("message", "").find(c.mentions), std::string::npos) << reply;
  }
}

// A completion called twice is reported as providerFailed rather than as a timeline, and the
// message keeps the call count.
TEST_F(ExtensionHostTest, BrokenCompletionContractIsAProviderFailure) {
  bundle.both.behaviour = Behaviour::kTwice;
  Json reply = host.handle({{"op", "timeline"}, {"kind", "Both"}});
  EXPECT_FALSE(reply["ok"]);
  EXPECT_EQ(errorCode(reply), "providerFailed");
  EXPECT_NE(reply["error"].value("message", "").find("called 2 times"), std::string::npos);
}

// Three requests of different kinds give three evaluations, so nothing from an earlier evaluation
// is reused.
TEST_F(ExtensionHostTest, BundleIsEvaluatedAfreshForEveryRequest) {
  host.handle({{"op", "list"}});
  host.handle({{"op", "placeholder"}, {"kind", "Both"}});
  host.handle({{"op", "timeline"}, {"kind", "Both"}});
  EXPECT_EQ(bundle.evaluations, 3);
}

TEST_F(ExtensionHostTest, RenderWithoutRendererIsUnsupported) {
  Json reply = host.handle({{"op", "render"}, {"kind", "Both"}, {"png", "/tmp/x.png"}});
  EXPECT_EQ(errorCode(reply), "unsupported");
}

// Entry 1 of the medium timeline (count 2) reaches the renderer with the medium width of 364 and
// the requested PNG path. An index past the two entries is refused as badRequest.
TEST_F(ExtensionHostTest, RenderHandsTheChosenEntryToTheRenderer) {
  std::vector<Json> drawn;
  host.setRenderer([&](const widgetkit::RenderRequest& r, const widgetkit::ServedEntry& e,
                       const widgetkit::WidgetEnvironment&) -> foundation::Result<Json> {
    drawn.push_back(Json{{"count", (*e.json)["count"]}, {"w", r.size.width}, {"png", r.pngPath}});
    return Json{{"png", r.pngPath}};
  });
  Json reply = host.handle({{"op", "render"},
                            {"kind", "Both"},
                            {"family", "medium"},
                            {"entry", 1},
                            {"png", "/tmp/x.png"}});
  ASSERT_TRUE(reply["ok"]) << reply;
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0], (Json{{"count", 2}, {"w", 364}, {"png", "/tmp/x.png"}}));

  Json outOfRange =
      host.handle({{"op", "render"}, {"kind", "Both"}, {"entry", 5}, {"png", "/tmp/x.png"}});
  EXPECT_EQ(errorCode(outOfRange), "badRequest");
}

// Observes the locale-change notification from its declaration, as the affirmation widget does.
class LocaleObserverBundle final : public widgetkit::WidgetBundle {
 public:
  widgetkit::WidgetList body(const widgetkit::WidgetEnvironment& env) const override {
    // The observer is registered on each evaluation; the locale test below expects a repeat
    // evaluation not to double the count.
    if (env.notificationCenter && env.mainQueue) {
      env.notificationCenter->addObserver(
          foundation::kCurrentLocaleDidChangeNotification, *env.mainQueue, [this] { ++changes; },
          "Observer");
    }
    widgetkit::WidgetList list;
    list.push_back(std::make_unique<ScriptedWidget>(
        "Observer", script, std::vector<WidgetFamily>{WidgetFamily::kSystemSmall}));
    return list;
  }
  mutable Script script;
  // The counter is atomic because the observer runs on the serial main queue while the test thread
  // reads it.
  mutable std::atomic<int> changes = 0;
};

// Without a centre, the reply says posted is false. With one, the very first request must still
// have observers registered and the notification delivered before the reply, since the count is
// checked right after it. A later evaluation plus a second post raises the count to two, not
// three.
TEST(ExtensionHostLocaleTest, ALocaleChangeReachesTheObserversBeforeTheReply) {
  TestEnvironment test;
  foundation::SerialQueue mainQueue("main");
  foundation::NotificationCenter center;
  LocaleObserverBundle bundle;
  {
    // Without a notification centre there is no one to tell.
    widgetkit::ExtensionHost host{bundle, test.env};
    Json reply = host.handle({{"op", "localeChanged"}});
    ASSERT_TRUE(reply["ok"]) << reply;
    EXPECT_EQ(reply["posted"], false);
  }
  test.env.mainQueue = &mainQueue;
  test.env.notificationCenter = &center;
  widgetkit::ExtensionHost host{bundle, test.env};
  // The first request of a process: nothing was evaluated yet, yet the observer hears it.
  Json reply = host.handle({{"op", "localeChanged"}});
  ASSERT_TRUE(reply["ok"]) << reply;
  EXPECT_EQ(reply["posted"], true);
  EXPECT_EQ(bundle.changes, 1);
  // A declaration evaluated again does not observe twice.
  host.handle({{"op", "timeline"}, {"kind", "Observer"}});
  host.handle({{"op", "localeChanged"}});
  EXPECT_EQ(bundle.changes, 2);
}

// Both request lines are written, then the write side is shut, so serve reads to end of input and
// returns 0. The line that is not JSON gets its own badRequest reply without ending the loop.
TEST_F(ExtensionHostTest, ServesLinesOverAChannelUntilItCloses) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_TRUE(widgetkit::writeLine(sv[0], R"({"op":"list"})"));
  ASSERT_TRUE(widgetkit::writeLine(sv[0], "not json"));
  ::shutdown(sv[0], SHUT_WR);
  EXPECT_EQ(host.serve(sv[1]), 0);
  // One buffer serves both reads, since the first read may pull in bytes of the second reply.
  std::string buffer;
  auto first = widgetkit::readLine(sv[0], buffer);
  auto second = widgetkit::readLine(sv[0], buffer);
  ASSERT_TRUE(first && first.value() && second && second.value());
  EXPECT_TRUE(foundation::Json::parse(*first.value())["ok"]);
  EXPECT_EQ(foundation::Json::parse(*second.value())["error"]["code"], "badRequest");
  ::close(sv[0]);
  ::close(sv[1]);
}

}  // namespace
}  // namespace widgetkit_test
