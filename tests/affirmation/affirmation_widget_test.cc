// The affirmation declaration in process, over the real widget bundle and extension host with
// a fake transfer service: the daily fetch handed to the background session, the session's
// events delivered through the host's background-events request (completion called once,
// record saved, one reload), and the locale observer registered once per process.
//
// The fetch client is one instance per process, so every test here shares one process-wide
// device (never destroyed, like the extension's own services).
#include "widgets/affirmation/affirmation_widget.h"

#include <gtest/gtest.h>

#include "foundation/json.h"
#include "foundation/notification_center.h"
#include "support/fake_transfer_service.h"
#include "support/temp_dir.h"
#include "test_environment.h"
#include "widgetkit/extension_host.h"
#include "widgets/extension/pebblenook_bundle.h"

namespace {

using foundation::Json;
using foundation::PropertyListValue;

struct Device {
  Device() {
    test.env.mainQueue = &mainQueue;
    test.env.notificationCenter = &notifications;
    test.env.transfers = &transfers;
    test.env.infoDictionary = [] {
      return foundation::PropertyListDictionary{
          {"ApiBaseUrl", PropertyListValue::string("http://127.0.0.1:8787")},
          {"ApiKey", PropertyListValue::string("dev-local-key")}};
    };
  }
  testsupport::TempDir dir;
  widgetkit_test::TestEnvironment test;
  foundation::SerialQueue mainQueue{"test-main"};
  foundation::NotificationCenter notifications;
  testsupport::FakeTransferService transfers{dir.path()};
};

Device& device() {
  static Device* d = new Device;
  return *d;
}

std::map<std::string, PropertyListValue, std::less<>>& store() {
  return device().test.stores.suite("group.com.calmora.calmorapp.widgets").values;
}

Json ask(const Json& request) {
  widgets::PebblenookBundle bundle;
  widgetkit::ExtensionHost host(bundle, device().test.env);
  return host.handle(request);
}

TEST(AffirmationWidget, TheDailyFetchRunsThroughTheBackgroundSession) {
  Device& d = device();
  store().clear();
  store()["sharedUid"] = PropertyListValue::string("user-1");
  const size_t submittedBefore = d.transfers.submitted().size();

  Json first = ask({{"op", "timeline"}, {"kind", "AffirmationWidget"}});
  ASSERT_TRUE(first.value("ok", false)) << first.dump();
  ASSERT_EQ(d.transfers.submitted().size(), submittedBefore + 1);
  EXPECT_EQ(store()["affirmationLastFetchTime"], PropertyListValue::date(d.test.clock.now()));
  EXPECT_EQ(first["entries"][0]["affirmation"], widgets::kAffirmationPlaceholder);

  // The device performed the transfer; it relaunches the extension with the events.
  const uint64_t task = d.transfers.submitted().back().task;
  Json events = Json::array(
      {urlsession::toJson(d.transfers.event(task, {200, R"({"text":"Eres luz","color":"sky"})"}))});
  Json reply = ask({{"op", "backgroundEvents"},
                    {"identifier", "com.calmora.app.fetchAffirmationTask"},
                    {"events", events}});
  EXPECT_EQ(reply, (Json{{"ok", true},
                         {"handled", true},
                         {"delivered", true},
                         {"completed", true},
                         {"completions", 1}}));
  EXPECT_EQ(Json::parse(*store()["affirmationData"].asData()),
            (Json{{"text", "Eres luz"}, {"color", "sky"}}));
  std::vector<widgetkit::ReloadRequest> reloads = d.test.center.requests();
  EXPECT_EQ(std::count(reloads.begin(), reloads.end(),
                       widgetkit::ReloadRequest{widgetkit::ReloadRequest::Scope::kKind,
                                                "AffirmationWidget"}),
            1);

  // The reload's timeline skips the fetch and shows the new record.
  Json second = ask({{"op", "timeline"}, {"kind", "AffirmationWidget"}});
  EXPECT_EQ(d.transfers.submitted().size(), submittedBefore + 1);
  EXPECT_EQ(second["entries"][0]["affirmation"], "Eres luz");
  EXPECT_EQ(second["entries"][0]["colorName"], "sky");
  EXPECT_EQ(second["entries"][1]["hasUid"], true);
}

TEST(AffirmationWidget, EventsForAnotherSessionAreNotTaken) {
  Json reply =
      ask({{"op", "backgroundEvents"}, {"identifier", "com.other"}, {"events", Json::array()}});
  EXPECT_EQ(reply["handled"], false);
  EXPECT_EQ(reply["completed"], false);
}

TEST(AffirmationWidget, ALocaleChangeStartsOneFetchHoweverOftenTheBundleWasBuilt) {
  Device& d = device();
  store().clear();
  store()["sharedUid"] = PropertyListValue::string("user-1");
  for (int i = 0; i < 3; ++i) ask({{"op", "list"}});
  EXPECT_EQ(d.notifications.observerCount(foundation::kCurrentLocaleDidChangeNotification), 1u);

  const size_t submittedBefore = d.transfers.submitted().size();
  d.test.log.clear();
  d.notifications.post(foundation::kCurrentLocaleDidChangeNotification);
  d.mainQueue.waitUntilIdle();
  EXPECT_EQ(d.transfers.submitted().size(), submittedBefore + 1);
  auto lines = d.test.log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "[AffirmationWidget] NSLocale.currentLocaleDidChangeNotification received. "
                       "Fetching new affirmation and reloading timeline for kind: "
                       "AffirmationWidget."),
            1);
  // The observer neither reads nor writes the last fetch time.
  EXPECT_FALSE(store().count("affirmationLastFetchTime"));
}

}  // namespace
