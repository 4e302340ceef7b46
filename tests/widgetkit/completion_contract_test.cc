// The provider contract the platform enforces: each completion exactly once, before the
// request returns. Every way of breaking it must turn into a failed request, never into an
// entry the service would show.
#include <gtest/gtest.h>

#include <memory>

#include "foundation/json.h"
#include "test_widgets.h"

namespace widgetkit_test {
namespace {

using widgetkit::WidgetConfiguration;

struct Case {
  const char* name;
  Behaviour behaviour;
  int expectedCode;  // 0: success
};

constexpr Case kCases[] = {
    {"once", Behaviour::kOnce, 0},
    {"never", Behaviour::kNever, widgetkit::kCompletionNotCalled},
    {"twice", Behaviour::kTwice, widgetkit::kCompletionCalledTwice},
    {"after returning", Behaviour::kLate, widgetkit::kCompletionNotCalled},
    {"throws", Behaviour::kThrow, widgetkit::kProviderFailed},
};

using MakeConfiguration = WidgetConfiguration (*)(const std::string&, Script&);

void checkBothRequests(MakeConfiguration make) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Script script{c.behaviour};
    WidgetConfiguration configuration = make("Counter", script);

    auto snapshot = configuration.snapshot({});
    if (script.late) script.late();  // a call after the request returned changes nothing
    auto timeline = configuration.timeline({});
    if (script.late) script.late();

    if (c.expectedCode == 0) {
      ASSERT_TRUE(snapshot.ok());
      EXPECT_EQ((*snapshot->json)["count"], 1);
      ASSERT_TRUE(timeline.ok());
      ASSERT_EQ(timeline->entries.size(), 2u);
      EXPECT_EQ((*timeline->entries[1].json)["count"], 2);
      continue;
    }
    ASSERT_FALSE(snapshot.ok());
    EXPECT_EQ(snapshot.error().domain, widgetkit::kWidgetKitErrorDomain);
    EXPECT_EQ(snapshot.error().code, c.expectedCode);
    EXPECT_NE(snapshot.error().localizedDescription.find("Counter getSnapshot"), std::string::npos)
        << snapshot.error().localizedDescription;
    ASSERT_FALSE(timeline.ok());
    EXPECT_EQ(timeline.error().code, c.expectedCode);
    EXPECT_NE(timeline.error().localizedDescription.find("Counter getTimeline"), std::string::npos);
  }
}

TEST(CompletionContract, StaticProviderIsHeldToOneCallBeforeReturning) {
  checkBothRequests(&staticConfiguration);
}

TEST(CompletionContract, IntentProviderIsHeldToOneCallBeforeReturning) {
  checkBothRequests(&intentConfiguration);
}

TEST(CompletionContract, SecondCallIsReportedWithItsCount) {
  Script script{Behaviour::kTwice};
  auto timeline = staticConfiguration("Counter", script).timeline({});
  ASSERT_FALSE(timeline.ok());
  EXPECT_NE(timeline.error().localizedDescription.find("called 2 times"), std::string::npos);
}

TEST(CompletionContract, ThrowingProviderReportsWhatFailed) {
  Script script{Behaviour::kThrow};
  auto snapshot = intentConfiguration("Counter", script).snapshot({});
  ASSERT_FALSE(snapshot.ok());
  EXPECT_NE(snapshot.error().localizedDescription.find("store exploded"), std::string::npos);
}

TEST(CompletionCheck, LateCallAfterFinishKeepsTheFailure) {
  widgetkit::CompletionCheck<int> check;
  auto completion = check.completion();
  auto result = check.finish("Late getTimeline");
  completion(7);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, widgetkit::kCompletionNotCalled);
}

// A provider may keep its completion for as long as it lives; a late call through it must not
// leave the late value held there, since nobody will ever read it.
TEST(CompletionCheck, LateCallIsDroppedNotKept) {
  widgetkit::CompletionCheck<std::shared_ptr<int>> check;
  auto completion = check.completion();
  ASSERT_FALSE(check.finish("Late getTimeline").ok());
  auto late = std::make_shared<int>(7);
  std::weak_ptr<int> watch = late;
  completion(std::move(late));
  EXPECT_TRUE(watch.expired()) << "the late value is still held by the request's state";
}

}  // namespace
}  // namespace widgetkit_test
