// The bridge over JavaScriptCore: argument conversion, promises, rejections, the app registry,
// Linking, timers, the device clock and the bundle's failure modes.
#include "scripthost/bridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <thread>

#include "foundation/clock.h"
#include "foundation/json.h"
#include "scripthost/script_call_driver.h"
#include "support/fake_user_defaults.h"
#include "support/temp_dir.h"

namespace scripthost {
namespace {

using foundation::Json;

// A module whose methods take each argument type and echo what arrived.
class ProbeModule final : public NativeModule {
 public:
  void takeString(std::string value, Resolver r) { r.resolve(value); }
  void takeInt(int64_t value, Resolver r) { r.resolve(value); }
  void takeNumber(double value, Resolver r) {
    // The value is kept in lastNumber and the promise resolves with true, so the test can check
    // the exact double that arrived, including NaN and infinities.
    lastNumber = value;
    r.resolve(true);
  }
  void takeMap(StringDictionary value, Resolver r) { r.resolve(Json(value)); }
  void takeDictionary(Json value, Resolver r) { r.resolve(value); }
  void rejectWithError(Resolver r) {
    // Rejects with a code, a message and an underlying error. The script sees these as e.code,
    // e.message and e.error, the last being the description of the underlying error.
    r.reject("E_PROBE", "mensaje de prueba", foundation::Error{"ProbeDomain", 7, "what broke"});
  }
  // Never settles; the bridge then rejects with kUnsettledCode and a message naming Probe.forget.
  void forget(Resolver) {}
  // Only the first resolve counts. The second resolve and the late reject are ignored, so the
  // script sees 1.
  void settleTwice(Resolver r) {
    r.resolve(1);
    r.resolve(2);
    r.reject("LATE", "too late");
  }
  // An exception thrown out of a native method becomes a kUnsettledCode rejection and a
  // "[ScriptHost] ... threw:" log line.
  void throwFromNative(Resolver) { throw std::runtime_error("boom"); }
  // Moves the resolver into kept, so the test can settle it later from another thread.
  void keep(Resolver r) { kept.emplace(std::move(r)); }

  // Static, so tests can read and settle them without holding the module instance that the bridge
  // creates.
  static inline double lastNumber = 0;
  static inline std::optional<Resolver> kept;
};

// Registers Probe, whose second field is empty, and ProbeClass with "Renamed" and no methods.
// ModulesAreFoundUnderTheirNameOrTheirClassName expects the names Probe and Renamed, so a
// non-empty second field is the name scripts see. The last entry exposes takeString again under
// another name with ignoresExtraArguments set, so surplus arguments are dropped instead of
// rejected.
ModuleRegistry probeRegistry() {
  ModuleRegistry registry;
  auto create = [](const ModuleServices&) { return std::make_unique<ProbeModule>(); };
  registry.add(
      ModuleDescriptor{"Probe",
                       "",
                       false,
                       create,
                       {promiseMethod<&ProbeModule::takeString>("takeString", "Probe"),
                        promiseMethod<&ProbeModule::takeInt>("takeInt", "Probe"),
                        promiseMethod<&ProbeModule::takeNumber>("takeNumber", "Probe"),
                        promiseMethod<&ProbeModule::takeMap>("takeMap", "Probe"),
                        promiseMethod<&ProbeModule::takeDictionary>("takeDictionary", "Probe"),
                        promiseMethod<&ProbeModule::rejectWithError>("rejectWithError", "Probe"),
                        promiseMethod<&ProbeModule::forget>("forget", "Probe"),
                        promiseMethod<&ProbeModule::settleTwice>("settleTwice", "Probe"),
                        promiseMethod<&ProbeModule::throwFromNative>("throwFromNative", "Probe"),
                        promiseMethod<&ProbeModule::keep>("keep", "Probe"),
                        promiseMethod<&ProbeModule::takeString>("takeStringIgnoringExtras", "Probe",
                                                                /*ignoresExtraArguments=*/true)}});
  registry.add(ModuleDescriptor{"ProbeClass", "Renamed", false, create, {}});
  return registry;
}

class BridgeTest : public ::testing::Test {
 protected:
  // By default there is no bundle, no launch options and no clock. The fixture's log, opener,
  // queue and registry outlive every bridge a test makes.
  std::unique_ptr<Bridge> makeBridge(std::optional<std::string> bundle = std::nullopt,
                                     std::optional<uikit::LaunchOptions> launch = std::nullopt,
                                     const foundation::Clock* clock = nullptr) {
    return std::make_unique<Bridge>(BridgeOptions{std::move(bundle), std::move(launch),
                                                  ModuleServices{log, opener}, queue, clock,
                                                  &registry});
  }

  // Calls Probe.METHOD(...) as `simdevice app call` does and returns what it reported.
  Json call(Bridge& bridge, const std::string& method, const std::vector<std::string>& args) {
    // Errors raised before the call comes back as {"error": ...}, and settled promises as
    // {"resolved": ...} or {"rejected": ...}. drainJobs runs the queued work; if the callback
    // still has not run, the result is the string "never settled".
    std::optional<Json> reported;
    ScriptCallDriver(bridge).callModuleMethod(
        "Probe", method, args, [&](foundation::Result<Json> result) {
          reported =
              result.ok() ? result.value() : Json{{"error", result.error().localizedDescription}};
        });
    bridge.drainJobs();
    return reported.value_or(Json("never settled"));
  }

  std::string writeFile(const std::string& name, const std::string& text) {
    std::string path = dir / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path is returned.
    std::ofstream(path) << text;
    return path;
  }

  // Drops a resolver kept by the keep method so it does not outlive this test's bridge.
  void TearDown() override { ProbeModule::kept.reset(); }

  foundation::MemoryLogSink log;
  testsupport::FakeSuiteOpener opener;
  uikit::MainQueue queue;
  ModuleRegistry registry = probeRegistry();
  testsupport::TempDir dir;
};

// Each case gives the method, its arguments as script source, and either the resolved value or a
// fragment of the rejection message. For example, undefined, null and a missing argument all reach
// takeString as "". A lone surrogate arrives as U+FFFD (bytes EF BF BD). -(2**63) fits as
// INT64_MIN, but 2**63, one past INT64_MAX, is refused.
TEST_F(BridgeTest, ConvertsScriptValuesByParameterTypeOrRejectsNamingTheArgument) {
  static const struct {
    const char* method;
    std::vector<std::string> args;
    Json resolved;           // expected value when it resolves
    const char* rejectText;  // expected part of the message when it rejects
  } cases[] = {
      {"takeString", {"\"abc\""}, "abc", nullptr},
      {"takeString", {"undefined"}, "", nullptr},
      {"takeString", {"null"}, "", nullptr},
      {"takeString", {}, "", nullptr},
      {"takeString", {"\"ñ😀\""}, "ñ😀", nullptr},
      {"takeString",
       {"\"a\\uD800b\""},
       "a\xEF\xBF\xBD"
       "b",
       nullptr},  // lone surrogate
      {"takeString", {"42"}, nullptr, "argument 1 must be a string, got number 42"},
      {"takeString", {"({})"}, nullptr, "must be a string, got object"},
      {"takeString", {"\"a\"", "\"b\""}, nullptr, "expects 1 argument(s), got 2"},
      {"takeStringIgnoringExtras", {"\"a\"", "\"b\"", "({})"}, "a", nullptr},
      {"takeInt", {"7"}, 7, nullptr},
      {"takeInt", {"-(2**63)"}, INT64_MIN, nullptr},
      {"takeInt", {"2**63"}, nullptr, "must be a signed 64-bit integer"},
      {"takeInt", {"7.5"}, nullptr, "must be a signed 64-bit integer, got number 7.5"},
      {"takeInt", {"NaN"}, nullptr, "must be a signed 64-bit integer"},
      {"takeInt", {"\"7\""}, nullptr, "got string"},
      {"takeInt", {"true"}, nullptr, "got boolean"},
      {"takeInt", {}, nullptr, "got undefined"},
      {"takeNumber", {"null"}, nullptr, "must be a number, got null"},
      {"takeNumber", {"\"1.5\""}, nullptr, "must be a number, got string"},
      {"takeMap", {"({'2025-03-01': 'well'})"}, Json{{"2025-03-01", "well"}}, nullptr},
      {"takeMap", {"({})"}, Json::object(), nullptr},
      {"takeMap", {"({a: 1})"}, nullptr, "\"a\" holds number"},
      {"takeMap", {"({a: {b: 'c'}})"}, nullptr, "\"a\" holds object"},
      {"takeMap", {"['well']"}, nullptr, "got array"},
      {"takeMap", {"null"}, nullptr, "got null"},
      {"takeMap", {"({get a() { throw new Error('getter'); }})"}, nullptr, "threw Error: getter"},
      {"takeMap",
       {"new Proxy({}, {ownKeys() { throw new Error('keys'); }})"},
       nullptr,
       "threw Error: keys"},
      {"takeMap",
       {"(() => { const p = Proxy.revocable({}, {}); p.revoke(); return p.proxy; })()"},
       nullptr,
       "threw"},
      {"takeDictionary", {"({a: [1, {b: null}]})"}, Json{{"a", {1, {{"b", nullptr}}}}}, nullptr},
      {"takeDictionary",
       {"(() => { const o = {}; o.self = o; return o; })()"},
       nullptr,
       "cannot be read as JSON"},
      {"takeDictionary", {"[1]"}, nullptr, "got array"},
      {"takeDictionary", {"() => 1"}, nullptr, "got function"},
  };
  // One bridge serves every case; each call reports on its own.
  auto bridge = makeBridge();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + (c.args.empty() ? "" : c.args[0]));
    Json result = call(*bridge, c.method, c.args);
    if (c.rejectText) {
      ASSERT_TRUE(result.contains("rejected")) << result;
      EXPECT_EQ(result["rejected"]["code"], kInvalidArgumentCode);
      std::string message = result["rejected"]["message"];
      // Every rejection carries kInvalidArgumentCode and a message that names Probe and the
      // method.
      EXPECT_NE(message.find(std::string("Probe.") + c.method), std::string::npos) << message;
      EXPECT_NE(message.find(c.rejectText), std::string::npos) << message;
    } else {
      EXPECT_EQ(result, (Json{{"resolved", c.resolved}}));
    }
  }
}

// 1741204800.5 is exactly representable as a double, so equality is exact. NaN needs isnan because
// NaN never equals itself.
TEST_F(BridgeTest, NumbersArriveUnchangedIncludingNonFinite) {
  auto bridge = makeBridge();
  EXPECT_EQ(call(*bridge, "takeNumber", {"1741204800.5"}), (Json{{"resolved", true}}));
  EXPECT_EQ(ProbeModule::lastNumber, 1741204800.5);
  EXPECT_EQ(call(*bridge, "takeNumber", {"NaN"}), (Json{{"resolved", true}}));
  EXPECT_TRUE(std::isnan(ProbeModule::lastNumber));
  EXPECT_EQ(call(*bridge, "takeNumber", {"-Infinity"}), (Json{{"resolved", true}}));
  EXPECT_EQ(ProbeModule::lastNumber, -INFINITY);
}

TEST_F(BridgeTest, RejectionReachesTheScriptAsAnErrorWithCodeMessageAndUnderlyingError) {
  auto bridge = makeBridge();
  // Inside the script, the native rejection must be an Error instance and must carry the code,
  // message and underlying error.
  ASSERT_TRUE(bridge
                  ->evaluate(R"(
      globalThis.seen = null;
      NativeModules.Probe.rejectWithError().catch((e) => {
        seen = {isError: e instanceof Error, code: e.code, message: e.message, error: e.error};
      });)")
                  .ok());
  bridge->drainJobs();
  auto seen = bridge->evaluate("seen");
  ASSERT_TRUE(seen.ok());
  // The script's e.error must equal the underlying error's own description.
  std::string described = foundation::Error{"ProbeDomain", 7, "what broke"}.description();
  EXPECT_EQ(*seen, (Json{{"isError", true},
                         {"code", "E_PROBE"},
                         {"message", "mensaje de prueba"},
                         {"error", described}}));
}

TEST_F(BridgeTest, EveryPromiseSettlesExactlyOnceEvenWhenNativeCodeForgetsOrThrows) {
  auto bridge = makeBridge();
  EXPECT_EQ(call(*bridge, "settleTwice", {}), (Json{{"resolved", 1}}));

  // When the method returns without settling, the script still gets a rejection instead of a
  // promise that waits forever.
  Json forgot = call(*bridge, "forget", {});
  EXPECT_EQ(forgot["rejected"]["code"], kUnsettledCode);
  EXPECT_EQ(forgot["rejected"]["message"], "Probe.forget finished without settling its promise");

  Json threw = call(*bridge, "throwFromNative", {});
  EXPECT_EQ(threw["rejected"]["code"], kUnsettledCode);
  // Besides the rejection, the exception's text goes to the log.
  auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[ScriptHost] Probe.throwFromNative threw: boom"),
            lines.end());
}

TEST_F(BridgeTest, SettlingFromAnotherThreadWaitsForTheMainQueue) {
  auto bridge = makeBridge();
  std::optional<Json> reported;
  ScriptCallDriver(*bridge).callModuleMethod(
      "Probe", "keep", {}, [&](foundation::Result<Json> result) { reported = result.value(); });
  ASSERT_TRUE(ProbeModule::kept.has_value());
  // join guarantees that resolve has returned before the check. Resolving on a worker thread only
  // queues the result, so the callback has not run yet.
  std::thread([] { ProbeModule::kept->resolve("from a worker"); }).join();
  EXPECT_FALSE(reported.has_value());  // the engine is touched only on its own thread
  bridge->drainJobs();
  EXPECT_EQ(reported, (Json{{"resolved", "from a worker"}}));
}

TEST_F(BridgeTest, ModulesAreFoundUnderTheirNameOrTheirClassName) {
  auto bridge = makeBridge();
  EXPECT_EQ(*bridge->evaluate("typeof NativeModules.Probe.takeString.call"), Json("function"));
  EXPECT_EQ(*bridge->evaluate("Object.keys(NativeModules).sort()"), (Json{"Probe", "Renamed"}));
  Json missing;
  // An unknown module is reported to the callback without any drainJobs.
  ScriptCallDriver(*bridge).callModuleMethod(
      "Nope", "x", {}, [&](auto r) { missing = r.error().localizedDescription; });
  EXPECT_EQ(missing, "there is no native module named Nope");
  // toString exists on every script object but is not a registered method, so it is refused like
  // any unknown name.
  ScriptCallDriver(*bridge).callModuleMethod(
      "Probe", "toString", {}, [&](auto r) { missing = r.error().localizedDescription; });
  EXPECT_EQ(missing, "Probe has no method named toString");
}

TEST_F(BridgeTest, AnArgumentThatIsNotAnExpressionIsReportedNotCalled) {
  auto bridge = makeBridge();
  // A value that does not parse is reported under "error", naming argument 1, and the method is
  // never called.
  Json result = call(*bridge, "takeString", {"\"unterminated"});
  ASSERT_TRUE(result.contains("error")) << result;
  EXPECT_NE(result["error"].get<std::string>().find("argument 1"), std::string::npos);
}

TEST_F(BridgeTest, BundleFailuresAreErrorsNotCrashes) {
  // Without a bundle location, loading fails with an error and the bridge stays unloaded.
  auto noLocation = makeBridge(std::nullopt);
  auto loaded = noLocation->loadBundle();
  ASSERT_FALSE(loaded.ok());
  EXPECT_NE(loaded.error().localizedDescription.find("No bundle URL present"), std::string::npos);
  EXPECT_FALSE(noLocation->loaded());

  auto unreadable = makeBridge(dir / "absent.jsbundle");
  EXPECT_FALSE(unreadable->loadBundle().ok());

  auto throwing = makeBridge(writeFile("main.jsbundle", "\n\nnotDefined();\n"));
  auto thrown = throwing->loadBundle();
  ASSERT_FALSE(thrown.ok());
  EXPECT_NE(thrown.error().localizedDescription.find("main.jsbundle:3"), std::string::npos)
      << thrown.error().localizedDescription;
  // The context survives a bundle that threw.
  EXPECT_EQ(*throwing->evaluate("1 + 1"), Json(2));
}

TEST_F(BridgeTest, WhatNobodyCatchesAlsoReachesTheSystemLogWithFileLineAndColumn) {
  foundation::MemoryLogSink systemLog;
  // systemLog is an extra sink. The expected order is the unhandled rejection first, then the
  // listener's exception, then the exception thrown in the timer that runs during drainJobs.
  Bridge bridge(BridgeOptions{writeFile("main.jsbundle", R"(console.log('[Tag] loaded');
setTimeout(() => {
  null.x;
}, 1);
Promise.reject(new Error('nobody waits'));
Linking.addEventListener('url', () => {
    throw new TypeError('bad link');
});
)"),
                              std::nullopt, ModuleServices{log, opener}, queue, nullptr, &registry,
                              &systemLog});
  ASSERT_TRUE(bridge.loadBundle().ok());
  bridge.emitEvent("url", Json{{"url", "calmoraapp://streak"}});
  bridge.drainJobs();
  const std::vector<std::string> expected = {
      "[ScriptHost] Possible unhandled promise rejection: Error: nobody waits (main.jsbundle:5:25)",
      "[ScriptHost] Uncaught exception in a listener: TypeError: bad link (main.jsbundle:7:24)",
      "[ScriptHost] Uncaught exception in a timer: TypeError: null is not an object (evaluating "
      "'null.x') (main.jsbundle:3:7)"};
  EXPECT_EQ(systemLog.lines(), expected);
  // The console stays on the app's own log, which gets the errors too.
  std::vector<std::string> appLog = log.lines();
  ASSERT_FALSE(appLog.empty());
  EXPECT_EQ(appLog.front(), "[Tag] loaded");
  // The app's log starts with the console line and then holds the same three errors, in the same
  // order.
  EXPECT_EQ(std::vector<std::string>(appLog.begin() + 1, appLog.end()), expected);

  // A bundle that throws names the place; one that does not parse, its line (the engine gives
  // no column).
  auto threw = makeBridge(writeFile("main.jsbundle", "const a = 1;\n  a();\n"))->loadBundle();
  // An exception thrown while loading names the file, line and column. A syntax error names only
  // the file and line.
  ASSERT_FALSE(threw.ok());
  EXPECT_NE(threw.error().localizedDescription.find("(main.jsbundle:2:4)"), std::string::npos)
      << threw.error().localizedDescription;
  auto unparsed = makeBridge(writeFile("main.jsbundle", "\nlet = ;\n"))->loadBundle();
  ASSERT_FALSE(unparsed.ok());
  EXPECT_NE(unparsed.error().localizedDescription.find("SyntaxError: "), std::string::npos);
  EXPECT_NE(unparsed.error().localizedDescription.find("(main.jsbundle:2)"), std::string::npos)
      << unparsed.error().localizedDescription;
}

TEST_F(BridgeTest, RunsTheRegisteredComponentWithItsInitialProperties) {
  // The registered factory returns the component, and runApplication calls it with the initial
  // props.
  auto bridge = makeBridge(writeFile("main.jsbundle", R"(
      AppRegistry.registerComponent('demo', () => (props) => ({screen: 'Home', props}));)"));
  ASSERT_TRUE(bridge->loadBundle().ok());
  auto content = bridge->runApplication("demo", Json{{"mode", "x"}}, 1);
  ASSERT_TRUE(content.ok()) << content.error().localizedDescription;
  EXPECT_EQ(*content, (Json{{"screen", "Home"}, {"props", {{"mode", "x"}}}}));
  // The run is logged with the initial props and the root tag as JSON.
  EXPECT_EQ(log.lines().back(),
            R"([ScriptHost] Running "demo" with {"initialProps":{"mode":"x"},"rootTag":1})");

  // A name that was never registered fails with an error that names it.
  auto missing = bridge->runApplication("other", Json::object(), 1);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().localizedDescription.find("\"other\" has not been registered"),
            std::string::npos);
}

TEST_F(BridgeTest, LinksReachListenersOnTheMainQueueAndTheLaunchURLIsReadable) {
  // The launch URL is passed through launch options; getInitialURL resolves with it.
  auto bridge = makeBridge(
      std::nullopt,
      uikit::LaunchOptions{{uikit::UIApplicationLaunchOptionsURLKey, "calmoraapp://streak"}});
  ASSERT_TRUE(bridge
                  ->evaluate(R"(
      globalThis.links = [];
      Linking.getInitialURL().then((url) => links.push('initial ' + url));
      Linking.addEventListener('url', () => { throw new Error('listener broke'); });
      Linking.addEventListener('url', ({url}) => links.push('event ' + url));)")
                  .ok());
  bridge->emitEvent("url", Json{{"url", "calmoraapp://binnacle"}});
  // emitEvent only queues the listeners, so before drainJobs the array holds only the initial URL.
  EXPECT_EQ(*bridge->evaluate("links"), (Json{"initial calmoraapp://streak"}));
  bridge->drainJobs();
  // The first listener throws, yet the second still receives the event; the thrown message reaches
  // the log.
  EXPECT_EQ(*bridge->evaluate("links"),
            (Json{"initial calmoraapp://streak", "event calmoraapp://binnacle"}));
  EXPECT_NE(log.lines().back().find("listener broke"), std::string::npos);

  // Without launch options, getInitialURL resolves with null.
  auto noLaunch = makeBridge();
  ASSERT_TRUE(noLaunch->evaluate("Linking.getInitialURL().then((u) => globalThis.u = u)").ok());
  EXPECT_EQ(*noLaunch->evaluate("u"), Json(nullptr));
}

// Timers run in order of due time, not the order they were set: the 0 ms timer runs before the 20
// ms one. Extra setTimeout arguments reach the callback ('late'), and a cleared timer never runs.
TEST_F(BridgeTest, TimersRunOnTheMainQueueInDueOrderAndCanBeCleared) {
  auto bridge = makeBridge();
  ASSERT_TRUE(bridge
                  ->evaluate(R"(
      globalThis.order = [];
      setTimeout((x) => order.push(x), 20, 'late');
      setTimeout(() => order.push('soon'), 0);
      const cancelled = setTimeout(() => order.push('cancelled'), 5);
      clearTimeout(cancelled);)")
                  .ok());
  // Pending timers keep the main queue busy until drainJobs has run them.
  EXPECT_FALSE(queue.idle());
  bridge->drainJobs();
  EXPECT_EQ(*bridge->evaluate("order"), (Json{"soon", "late"}));
  EXPECT_TRUE(queue.idle());
}

TEST_F(BridgeTest, TheScriptsDateFollowsTheDeviceClock) {
  // The clock is in seconds and Date.now() is in milliseconds: 1741204800.5 s becomes
  // 1741204800500 ms.
  foundation::FixedClock clock(foundation::Date{1741204800.5});
  auto bridge = makeBridge(std::nullopt, std::nullopt, &clock);
  EXPECT_EQ(*bridge->evaluate("Date.now()"), Json(1741204800500.0));
  EXPECT_EQ(*bridge->evaluate("new Date().toISOString()"), Json("2025-03-05T20:00:00.500Z"));
  // An explicit time is not replaced by the clock; only the current time follows it.
  EXPECT_EQ(*bridge->evaluate("new Date(0).getTime()"), Json(0));
}

TEST_F(BridgeTest, AnUnhandledRejectionIsLoggedNotLost) {
  auto bridge = makeBridge();
  // takeInt('x') is rejected and no script code catches the promise, so after drainJobs the
  // rejection is logged as possibly unhandled.
  ASSERT_TRUE(bridge->evaluate("NativeModules.Probe.takeInt('x'); 1").ok());
  bridge->drainJobs();
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().back().rfind("[ScriptHost] Possible unhandled promise rejection: Error: "
                                     "Probe.takeInt: argument 1 must be",
                                     0),
            0u)
      << log.lines().back();
}

TEST_F(BridgeTest, ConsoleWritesOneLinePerCall) {
  auto bridge = makeBridge();
  // Arguments are joined with single spaces. The object is written as compact JSON and the Error
  // as "Error: e".
  ASSERT_TRUE(bridge->evaluate("console.log('[Tag]', 'text', 3, {a: [1]}, new Error('e'))").ok());
  EXPECT_EQ(log.lines().back(), R"([Tag] text 3 {"a":[1]} Error: e)");
}

}  // namespace
}  // namespace scripthost
