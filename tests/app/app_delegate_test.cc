// AppDelegate's start-up and link routing, with the script host running the real demo bundle
// against in-memory services. The standard-output log and the system log feed one recorder so
// that the order between them shows.
#include "app/app_delegate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "foundation/clock.h"
#include "scripthost/root_view.h"
#include "support/fake_user_defaults.h"
#include "support/temp_dir.h"
#include "uikit/application_main.h"

namespace calmora {
namespace {

using foundation::Json;

// Writes into a shared list, each line marked with the log it went to.
class MarkedSink final : public foundation::LogSink {
 public:
  // Keeps only a reference to the list, so the list must outlive the sink. The fixture declares
  // `lines` before both sinks, so the list is built first and destroyed last.
  MarkedSink(std::vector<std::string>& lines, std::string mark)
      : lines_(lines), mark_(std::move(mark)) {}
  // Each line is stored with its mark in front. The standard-output sink has an empty mark, so its
  // lines stay as written. System-log lines start with "syslog: ", which is the prefix that
  // countPrefix and indexOf search for.
  void writeLine(std::string_view line) override { lines_.push_back(mark_ + std::string(line)); }

 private:
  std::vector<std::string>& lines_;
  std::string mark_;
};

// Members are built in declaration order, and each one needs the members above it. The constructor
// body runs only after every member, the delegate included, is built. So the bundle file is in
// place only for calls made later, such as launch.
class AppDelegateTest : public ::testing::Test {
 protected:
  explicit AppDelegateTest(bool withBundle = true) {
    if (withBundle) {
      // The temporary directory is new for each test, so the copy never meets an existing
      // main.jsbundle.
      std::filesystem::copy_file(CALMORA_MAIN_JSBUNDLE, bundleDir / "main.jsbundle");
    }
  }

  // The delegate's answer is taken before the queue is drained. Work it posts, such as running the
  // script, the splash and the window, only reaches `lines` after runUntilIdle.
  bool launch(std::optional<uikit::LaunchOptions> options) {
    bool answer = delegate.didFinishLaunchingWithOptions(application, options);
    queue.runUntilIdle();
    return answer;
  }

  // Swaps in an empty list, so each call returns only the lines since the previous call. Calling
  // take() right after launch discards the launch lines.
  std::vector<std::string> take() { return std::exchange(lines, {}); }
  static bool has(const std::vector<std::string>& all, const std::string& line) {
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  // rfind(prefix, 0) == 0 is a starts-with test, and the first match wins. On a miss it records a
  // non-fatal failure and returns all.size(), so the test keeps running while already marked
  // failed.
  static size_t indexOf(const std::vector<std::string>& all, std::string_view prefix) {
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i].rfind(prefix, 0) == 0) return i;
    }
    ADD_FAILURE() << "no line starting with " << prefix;
    return all.size();
  }
  // Uses the same starts-with test as indexOf. With "syslog: " it counts how many lines went to
  // the system log.
  static size_t countPrefix(const std::vector<std::string>& all, std::string_view prefix) {
    return std::count_if(all.begin(), all.end(),
                         [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }

  testsupport::TempDir bundleDir;
  std::vector<std::string> lines;
  // Both sinks append to the one list, so the order between the two logs is kept as it happened.
  MarkedSink log{lines, ""};
  MarkedSink systemLog{lines, "syslog: "};
  uikit::MainQueue queue;
  // The demo-link test expects the stored streak timestamp to equal this instant, so changing it
  // means changing that expectation too.
  foundation::FixedClock clock{foundation::Date{1741204800}};
  testsupport::FakeSuiteOpener opener;
  widgetkit::RecordingWidgetCenter center;
  uikit::UIApplication application{
      uikit::ApplicationServices{log, systemLog, queue, clock, opener, bundleDir.path()}};
  AppDelegate delegate{application, center};
};

TEST_F(AppDelegateTest, IsFoundByItsClassNameAndLaunchesTheScriptApplicationQuietly) {
  EXPECT_EQ(uikit::NSStringFromClass<AppDelegate>(), "AppDelegate");
  EXPECT_NE(uikit::findDelegateClass("AppDelegate"), nullptr);

  EXPECT_TRUE(launch(std::nullopt));
  EXPECT_EQ(take(),
            (std::vector<std::string>{
                "[AppServices] configure (default configuration)",
                "[Attribution] initSession launchOptions: nil",
                "[SocialLogin] application:didFinishLaunchingWithOptions: nil",
                R"([ScriptHost] Running "calmoraappv2" with {"initialProps":{},"rootTag":1})",
                "[Splash] initWithStoryboard BootSplash rootView calmoraappv2",
                "[UIKit] Window made key and visible with root view calmoraappv2"}));

  ASSERT_NE(application.keyWindow(), nullptr);
  auto* root = dynamic_cast<scripthost::RootView*>(application.keyWindow()->rootView().get());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->moduleName(), "calmoraappv2");
  EXPECT_EQ(root->initialProperties(), Json::object());
  EXPECT_TRUE(root->content().ok());
  // No widget reload is asked for unless a link such as the demo one leads the script to publish.
  EXPECT_TRUE(center.requests().empty()) << "a plain launch publishes nothing";
}

TEST_F(AppDelegateTest, ALaunchURLIsLoggedOnceThenHandedToTheLinkManagerAndTheScript) {
  uikit::LaunchOptions options{{uikit::UIApplicationLaunchOptionsURLKey, "calmoraapp://streak"}};
  launch(options);
  auto all = take();
  // Of everything a URL launch logs, only the attribution line goes to the system log.
  EXPECT_EQ(countPrefix(all, "syslog: "), 1u);
  EXPECT_TRUE(has(all, "syslog: [Attribution] App launched with URL: calmoraapp://streak"));

  size_t services = indexOf(all, "[AppServices] configure");
  // The trailing "[" tells the options-as-list form apart from the "nil" that a launch without
  // options prints.
  size_t session = indexOf(all, "[Attribution] initSession launchOptions: [");
  size_t syslog = indexOf(all, "syslog: [Attribution] App launched");
  size_t linkManager = indexOf(all,
                               "[LinkManager] openURL calmoraapp://streak options: "
                               "[UIApplicationLaunchOptionsURLKey: calmoraapp://streak]");
  size_t socialLogin = indexOf(all, "[SocialLogin] application:didFinishLaunchingWithOptions: [");
  size_t running = indexOf(all, "[ScriptHost] Running \"calmoraappv2\"");
  size_t splash = indexOf(all, "[Splash]");
  // Chained comparisons fix the full order: services, attribution session, system log line, link
  // manager, social login, script run, splash.
  EXPECT_LT(services, session);
  EXPECT_LT(session, syslog);
  EXPECT_LT(syslog, linkManager);
  EXPECT_LT(linkManager, socialLogin);
  EXPECT_LT(socialLogin, running);
  EXPECT_LT(running, splash);
  EXPECT_TRUE(has(all, "[calmoraappv2] link received (launch): calmoraapp://streak"));
  // The URL reaches the script once, marked "(launch)", even though it was also handed to the link
  // manager.
  EXPECT_EQ(countPrefix(all, "[calmoraappv2] link received"), 1u);
}

TEST_F(AppDelegateTest, AnOpenedURLGoesOnlyToTheLinkManagerAndOnToTheScript) {
  launch(std::nullopt);
  take();
  // Empty options print as "[]". Unlike a launch URL, an opened URL produces no attribution or
  // system-log line.
  EXPECT_TRUE(delegate.openURL(application, "calmoraapp://binnacle", {}));
  queue.runUntilIdle();
  EXPECT_EQ(take(), (std::vector<std::string>{
                        "[LinkManager] openURL calmoraapp://binnacle options: []",
                        "[calmoraappv2] link received (opened): calmoraapp://binnacle"}));
}

TEST_F(AppDelegateTest, AContinuedActivityReachesAttributionFirstThenTheLinkManager) {
  launch(std::nullopt);
  take();
  uikit::UserActivity activity;
  activity.webpageURL = "https://calmora.app/emotion/well";
  // The restoration handler is null. The URL reaches the script only after the queue is drained.
  EXPECT_TRUE(delegate.continueUserActivity(application, activity, nullptr));
  queue.runUntilIdle();
  EXPECT_EQ(take(),
            (std::vector<std::string>{
                "[Attribution] continueUserActivity NSUserActivityTypeBrowsingWeb "
                "https://calmora.app/emotion/well",
                "[LinkManager] continueUserActivity NSUserActivityTypeBrowsingWeb "
                "https://calmora.app/emotion/well",
                "[calmoraappv2] link received (opened): https://calmora.app/emotion/well"}));
}

TEST_F(AppDelegateTest, TheDemoLinkPublishesTheSampleWidgetData) {
  launch(uikit::LaunchOptions{{uikit::UIApplicationLaunchOptionsURLKey, "calmoraapp://demo"}});
  auto& suite = opener.suite("group.com.calmora.calmorapp.widgets");
  EXPECT_EQ(suite.values.at("sharedUid"), foundation::PropertyListValue::string("demo-user-001"));
  for (const char* key : {"streakData", "affirmationData", "moodsDataKey"}) {
    EXPECT_NE(suite.values.at(key).asData(), nullptr) << key;
  }
  // The script's Date is the device's: the last streak is the device's "now".
  auto streak = Json::parse(*suite.values.at("streakData").asData());
  // Equals the FixedClock instant set in the fixture.
  EXPECT_EQ(streak["timestamp"], 1741204800);
  auto moods = Json::parse(*suite.values.at("moodsDataKey").asData());
  EXPECT_EQ(moods.size(), 3u);
  using widgetkit::ReloadRequest;
  // One reload of everything comes first, then one reload per kind, in this order.
  EXPECT_EQ(center.requests(),
            (std::vector<ReloadRequest>{{ReloadRequest::Scope::kAll, ""},
                                        {ReloadRequest::Scope::kKind, "StreakWidget"},
                                        {ReloadRequest::Scope::kKind, "AffirmationWidget"},
                                        {ReloadRequest::Scope::kKind, "Binnacle"}}));
}

class AppDelegateWithoutBundleTest : public AppDelegateTest {
 protected:
  // Passing false leaves bundleDir empty, so the host finds no bundle file.
  AppDelegateWithoutBundleTest() : AppDelegateTest(/*withBundle=*/false) {}
};

TEST_F(AppDelegateWithoutBundleTest, AMissingBundleShowsTheScriptHostsErrorInsteadOfCrashing) {
  // Queried before launch: with no bundle file there is no source URL.
  EXPECT_EQ(delegate.sourceURLForBridge(), std::nullopt);
  // Launch still answers true and shows a window, with the error view as its root.
  EXPECT_TRUE(launch(std::nullopt));
  auto all = take();
  size_t error = indexOf(all, "[ScriptHost] Error: No bundle URL present");
  EXPECT_LT(error, indexOf(all, "[Splash]"));
  EXPECT_LT(indexOf(all, "[Splash]"), indexOf(all, "[UIKit] Window made key and visible"));
  auto* root = dynamic_cast<scripthost::RootView*>(application.keyWindow()->rootView().get());
  ASSERT_NE(root, nullptr);
  EXPECT_FALSE(root->content().ok());
}

}  // namespace
}  // namespace calmora
