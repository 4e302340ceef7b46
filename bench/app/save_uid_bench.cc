// What the bridge adds to a durable write: a script-side `saveUid` through JavaScriptCore, the
// native module and the settled promise, against the bare store write + synchronize that the
// operation performs. Both write to the same kind of SQLite store on disk (not tmpfs, where a
// synchronize would cost nothing and any overhead would look large).
//
// Goal: the bridge adds at most 20% to the bare write.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/widget_data_manager.h"
#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/sqlite_user_defaults.h"
#include "scripthost/bridge.h"
#include "widgetkit/widget_center.h"

namespace {

constexpr const char* kSuite = "group.com.calmora.calmorapp.widgets";

class NullSink final : public foundation::LogSink {
 public:
  void writeLine(std::string_view) override {}
};

class NullCenter final : public widgetkit::WidgetCenter {
 public:
  void reloadTimelines(std::string_view) override {}
  void reloadAllTimelines() override {}
};

// A store that keeps nothing: what remains is the bridge's own cost per call.
class DiscardingOpener final : public foundation::SuiteOpener {
 public:
  foundation::Result<std::unique_ptr<foundation::UserDefaults>> openSuite(
      std::string_view) override {
    return std::unique_ptr<foundation::UserDefaults>(std::make_unique<Discarding>());
  }

 private:
  class Discarding final : public foundation::UserDefaults {
   public:
    void set(std::string_view, const foundation::PropertyListValue&) override {}
    void remove(std::string_view) override {}
    std::optional<foundation::PropertyListValue> object(std::string_view) const override {
      return std::nullopt;
    }
    std::vector<std::pair<std::string, foundation::PropertyListValue>> entries() const override {
      return {};
    }
    bool synchronize() override { return true; }
  };
};

// A fresh store folder beside the working directory (the build tree, on disk); removed after.
class StoreDir {
 public:
  StoreDir() {
    const char* base = std::getenv("CALMORA_BENCH_DIR");
    std::string pattern = std::string(base ? base : ".") + "/app_bench_store.XXXXXX";
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~StoreDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void BM_BareStoreWriteAndSynchronize(benchmark::State& state) {
  StoreDir dir;
  foundation::SqliteSuiteOpener opener(dir.path());
  for (auto _ : state) {
    // What saveUid does to the store: open afresh, set the id, flush.
    auto store = opener.open(kSuite);
    store->set("sharedUid", foundation::PropertyListValue::string("user-123"));
    benchmark::DoNotOptimize(store->synchronize());
  }
}
BENCHMARK(BM_BareStoreWriteAndSynchronize)->UseRealTime();

void bridgeSaveUid(benchmark::State& state, widgetkit::WidgetCenter& center,
                   foundation::SuiteOpener& opener) {
  NullSink log;
  uikit::MainQueue queue;
  scripthost::ModuleRegistry modules;
  modules.add(calmora::WidgetDataManager::moduleDescriptor(center));
  scripthost::Bridge bridge(scripthost::BridgeOptions{std::nullopt, std::nullopt,
                                                      scripthost::ModuleServices{log, opener},
                                                      queue, /*clock=*/nullptr, &modules});
  if (!bridge
           .evaluate(R"(
      globalThis.settled = 0;
      globalThis.save = () =>
          NativeModules.WidgetDataManager.saveUid('user-123').then(() => { settled += 1; });)")
           .ok()) {
    state.SkipWithError("the bench script did not load");
    return;
  }
  for (auto _ : state) {
    // The engine runs the promise's callbacks before the call returns.
    benchmark::DoNotOptimize(bridge.evaluate("save()"));
  }
  auto settled = bridge.evaluate("settled");
  if (!settled.ok() || settled->get<int64_t>() != static_cast<int64_t>(state.iterations())) {
    state.SkipWithError("not every promise settled");
  }
}

void BM_BridgeSaveUid(benchmark::State& state) {
  StoreDir dir;
  foundation::SqliteSuiteOpener opener(dir.path());
  NullCenter center;
  bridgeSaveUid(state, center, opener);
}
BENCHMARK(BM_BridgeSaveUid)->UseRealTime();

// The same, with the production reload journal: what the app really does per call.
void BM_BridgeSaveUidWithReloadJournal(benchmark::State& state) {
  StoreDir journalDir;
  widgetkit::JournalWidgetCenter center(journalDir.path() + "/reloads.journal");
  foundation::SqliteSuiteOpener opener(journalDir.path());
  bridgeSaveUid(state, center, opener);
}
BENCHMARK(BM_BridgeSaveUidWithReloadJournal)->UseRealTime();

// The bridge alone (script call, conversion, module, promise) over a store that keeps nothing.
void BM_BridgeSaveUidWithoutStore(benchmark::State& state) {
  DiscardingOpener opener;
  NullCenter center;
  bridgeSaveUid(state, center, opener);
}
BENCHMARK(BM_BridgeSaveUidWithoutStore)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
