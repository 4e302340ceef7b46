// The product's preview, which the simulator shows as it stands, checked against the product:
// every publish button calls a method of the app's module with as many arguments as it takes,
// and the gallery draws every widget the extension declares, in the bundle's order, each state
// under a name of its own (a picture's file name).
#include "device_runtime/product_preview.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/widget_data_manager.h"
#include "publish_actions.h"
#include "test_environment.h"
#include "widgetkit/widget_center.h"
#include "widgets/extension/pebblenook_bundle.h"

namespace {

using foundation::Json;
using simdevice::preview::productPreview;

std::vector<std::string> bundleKinds() {
  widgetkit_test::TestEnvironment test;
  std::vector<std::string> kinds;
  for (auto& widget : widgets::PebblenookBundle().body(test.env)) {
    kinds.push_back(widget->body(test.env).kind());
  }
  return kinds;
}

TEST(ProductPreview, EveryPublishButtonCallsAMethodOfTheAppsModuleWithItsArguments) {
  auto actions = simdevice::PublishActions::parse(productPreview().publishActions);
  ASSERT_TRUE(actions) << actions.error().localizedDescription;
  widgetkit::RecordingWidgetCenter center;
  const scripthost::ModuleDescriptor module = calmora::WidgetDataManager::moduleDescriptor(center);
  ASSERT_FALSE(actions->buttons().empty());
  for (const Json& button : actions->buttons()) {
    const std::string id = button["id"];
    SCOPED_TRACE(id);
    auto call = actions->call({{"what", id}}, *foundation::parseIso8601("2025-03-05T21:30:00Z"),
                              *foundation::TimeZone::named("Europe/Madrid"));
    ASSERT_TRUE(call) << call.error().localizedDescription;
    const std::string method = (*call)["method"];
    const scripthost::ModuleMethod* found = nullptr;
    for (const auto& m : module.methods) {
      if (m.name == method) found = &m;
    }
    ASSERT_NE(found, nullptr) << module.exportedName() << " has no method " << method;
    EXPECT_EQ((*call)["args"].size(), found->arity) << method;
  }
}

TEST(ProductPreview, TheGalleryDrawsEveryWidgetOfTheBundleInItsOrderEachStateNamedOnce) {
  const std::vector<std::string> kinds = bundleKinds();
  std::vector<std::string> drawn;  // the kinds of the states, each run of one kind once
  std::set<std::string> ids;
  for (const auto& state : productPreview().galleryStates) {
    if (drawn.empty() || drawn.back() != state.kind) drawn.emplace_back(state.kind);
    EXPECT_TRUE(ids.emplace(state.id).second) << "a second state " << state.id;
  }
  EXPECT_EQ(drawn, kinds);
  const auto& examples = productPreview().examples;
  for (std::string_view kind : {examples.kind, examples.otherKind}) {
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end()) << kind;
  }
}

}  // namespace
