// Links that reach the host app: URLs opened in it (deep links, any scheme) and continued
// browsing activities (universal links), routed by the app delegate to the link manager and on
// to the real script bundle. The first byte picks the path; the rest is the link. Every link
// is taken and reaches the script exactly once.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "foundation/clock.h"
#include "fuzz_check.h"
#include "support/fake_user_defaults.h"
#include "uikit/application.h"
#include "uikit/main_queue.h"
#include "widgetkit/widget_center.h"

namespace {

class CountingSink final : public foundation::LogSink {
 public:
  void writeLine(std::string_view line) override {
    if (line.rfind("[calmoraappv2] link received", 0) == 0) ++received;
  }
  int received = 0;
};

std::string bundleFolder() {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("calmora-fuzz-app-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::copy_file(CALMORA_MAIN_JSBUNDLE, dir / "main.jsbundle", fs::copy_options::overwrite_existing);
  return dir.string();
}

struct World {
  World() {
    delegate.didFinishLaunchingWithOptions(application, std::nullopt);
    queue.runUntilIdle();
  }
  CountingSink log;
  fuzzing::NullLogSink systemLog;
  uikit::MainQueue queue;
  foundation::FixedClock clock{foundation::Date{1741204800}};
  testsupport::FakeSuiteOpener opener;
  widgetkit::RecordingWidgetCenter center;
  uikit::UIApplication application{
      uikit::ApplicationServices{log, systemLog, queue, clock, opener, bundleFolder()}};
  calmora::AppDelegate delegate{application, center};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World;
  if (size == 0) return 0;
  const std::string link(reinterpret_cast<const char*>(data) + 1, size - 1);
  world->log.received = 0;
  bool taken;
  if (data[0] & 1) {
    uikit::UserActivity activity;
    activity.webpageURL = link;
    taken = world->delegate.continueUserActivity(world->application, activity, nullptr);
  } else {
    taken = world->delegate.openURL(world->application, link, {});
  }
  world->queue.runUntilIdle();
  FUZZ_CHECK(taken);
  FUZZ_CHECK(world->log.received == 1);
  return 0;
}
