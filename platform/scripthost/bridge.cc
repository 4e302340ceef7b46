/*
 * Runs the script engine for the host: the Bridge constructor creates a JavaScriptCore context and
 * installs, in order, console, timers, the unhandled-rejection report, the NativeModules object
 * and the prelude's host hooks, all over one BridgeState. The state is held by shared_ptr; promise
 * settlers and posted events hold it weakly, and queued timers, which hold it by reference, are
 * cancelled in the destructor, so deferred work that outlives the Bridge does nothing. Engine
 * calls run on the main queue; settlements from other threads are posted there.
 */
#include "scripthost/bridge.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "foundation/json.h"
#include "scripthost/bridge_state.h"
#include "scripthost/js_values.h"

// Exported by JavaScriptCore but declared only in its private headers.
extern "C" void JSGlobalContextSetUnhandledRejectionCallback(JSGlobalContextRef ctx,
                                                             JSObjectRef function,
                                                             JSValueRef* exception);

namespace scripthost {
namespace {

using foundation::Error;
using foundation::Json;
using foundation::Result;

// The prelude source, compiled in; installPrelude evaluates it as a function taking the host
// object and returning the emit and callAndAwait entry points.
constexpr const char* kPrelude =
#include "scripthost/prelude.js.inc"
    ;

// An Error object whose name property is set to "TypeError", so it prints as a TypeError; its
// prototype is still Error's, so instanceof TypeError is false.
JSValueRef makeTypeError(JSContextRef ctx, const std::string& message) {
  JSValueRef text = js::fromJson(ctx, Json(message));
  JSObjectRef error = JSObjectMakeError(ctx, 1, &text, nullptr);
  js::setProperty(ctx, error, "name", js::fromJson(ctx, Json("TypeError")));
  return error;
}

}  // namespace

namespace {

// Settles a script promise through the engine's resolve and reject functions. Settling from
// another thread moves over to the main queue, where the engine lives.
class JsPromiseSettler final : public PromiseSettler {
 public:
  // resolve and reject arrive already protected by the native-method wrapper; settle unprotects
  // both after calling either one.
  JsPromiseSettler(std::weak_ptr<BridgeState> state, uikit::MainQueue& queue, JSObjectRef resolve,
                   JSObjectRef reject)
      : state_(std::move(state)), queue_(queue), resolve_(resolve), reject_(reject) {}

  void resolve(Json value) override {
    settle([value = std::move(value)](JSContextRef ctx) { return js::fromJson(ctx, value); },
           /*fulfil=*/true);
  }

  // The script sees an Error carrying the rejection's message, with code alongside and error
  // holding the underlying error's description, or null when there is none.
  void reject(Rejection rejection) override {
    settle(
        [rejection = std::move(rejection)](JSContextRef ctx) -> JSValueRef {
          JSValueRef message = js::fromJson(ctx, Json(rejection.message));
          JSObjectRef error = JSObjectMakeError(ctx, 1, &message, nullptr);
          js::setProperty(ctx, error, "code", js::fromJson(ctx, Json(rejection.code)));
          js::setProperty(ctx, error, "error",
                          rejection.error ? js::fromJson(ctx, Json(rejection.error->description()))
                                          : JSValueMakeNull(ctx));
          return error;
        },
        /*fulfil=*/false);
  }

 private:
  template <typename MakeValue>
  void settle(MakeValue makeValue, bool fulfil) {
    // Everything is captured by value, because the work may run after this settler has been
    // destroyed.
    auto work = [state = state_, resolve = resolve_, reject = reject_,
                 makeValue = std::move(makeValue), fulfil]() {
      auto alive = state.lock();
      if (!alive) return;  // the context is gone, and with it the promise
      JSContextRef ctx = alive->ctx;
      // The value is made only now, inside the live context, on the thread that runs the work.
      JSValueRef value = makeValue(ctx);
      JSValueRef exception = nullptr;
      // An exception thrown by resolve or reject is captured and not reported.
      JSObjectCallAsFunction(ctx, fulfil ? resolve : reject, nullptr, 1, &value, &exception);
      JSValueUnprotect(ctx, resolve);
      JSValueUnprotect(ctx, reject);
    };
    // On the main queue the settlement happens at once, even inside the native method call when it
    // resolves before returning; elsewhere it is posted.
    if (queue_.isQueueThread()) {
      work();
    } else {
      queue_.post(std::move(work));
    }
  }

  std::weak_ptr<BridgeState> state_;
  uikit::MainQueue& queue_;
  JSObjectRef resolve_;
  JSObjectRef reject_;
};

// Every console level shares one writer with no level marker: arguments are joined by single
// spaces, non-object values and Error instances are written as strings, other objects and arrays
// as compact JSON with invalid UTF-8 replaced. For example console.log("n", 2, {a:1}) writes n 2
// {"a":1}.
void installConsole(BridgeState& state) {
  JSContextRef ctx = state.ctx;
  JSObjectRef console = JSObjectMake(ctx, nullptr, nullptr);
  auto write = js::makeFunction(ctx, [&state](JSContextRef ctx, size_t argc,
                                              const JSValueRef argv[], JSValueRef*) {
    std::string line;
    // Error is looked up on each call, so a script that replaced the global Error changes which
    // values print as errors; when it is not a function, no value counts as one.
    JSObjectRef errorCtor =
        js::asFunction(ctx, js::getProperty(ctx, JSContextGetGlobalObject(ctx), "Error"));
    for (size_t i = 0; i < argc; ++i) {
      if (i) line += ' ';
      std::string type = js::typeName(ctx, argv[i]);
      bool plain = type != "object" && type != "array";
      bool isError = errorCtor && JSValueIsInstanceOfConstructor(ctx, argv[i], errorCtor, nullptr);
      if (plain || isError) {
        line += js::toString(ctx, argv[i]);
      } else {
        line += js::toJson(ctx, argv[i]).dump(-1, ' ', false, Json::error_handler_t::replace);
      }
    }
    state.options.services.log.writeLine(line);
    return JSValueMakeUndefined(ctx);
  });
  for (const char* level : {"log", "info", "warn", "error", "debug"}) {
    js::setProperty(ctx, console, level, write);
  }
  js::setProperty(ctx, JSContextGetGlobalObject(ctx), "console", console);
}

void installTimers(BridgeState& state) {
  JSContextRef ctx = state.ctx;
  JSObjectRef global = JSContextGetGlobalObject(ctx);
  js::setProperty(
      ctx, global, "setTimeout",
      js::makeFunction(ctx,
                       [&state](JSContextRef ctx, size_t argc, const JSValueRef argv[],
                                JSValueRef* exception) -> JSValueRef {
                         JSObjectRef callback = argc > 0 ? js::asFunction(ctx, argv[0]) : nullptr;
                         if (!callback) {
                           *exception =
                               makeTypeError(ctx, "setTimeout(callback, delay) needs a function");
                           return JSValueMakeUndefined(ctx);
                         }
                         // Missing, NaN, infinite or negative delays become 0, delays above
                         // 2147483647 ms are capped there, and fractions truncate: 1.9 becomes 1
                         // ms.
                         double delay = argc > 1 ? JSValueToNumber(ctx, argv[1], nullptr) : 0;
                         if (!std::isfinite(delay) || delay < 0) delay = 0;
                         delay = std::min(delay, 2147483647.0);
                         BridgeState::Timer timer{0, callback, {}};
                         // The callback and each extra argument are protected so the collector
                         // keeps them until state.releaseTimer gives them up, which clearTimeout
                         // and the destructor call.
                         JSValueProtect(ctx, callback);
                         for (size_t i = 2; i < argc; ++i) {
                           JSValueProtect(ctx, argv[i]);
                           timer.arguments.push_back(argv[i]);
                         }
                         // Ids come from a counter that only goes up, so no id is handed out twice
                         // by one bridge.
                         int64_t id = state.nextTimer++;
                         timer.queueTimer = state.options.mainQueue.postAfter(
                             std::chrono::milliseconds(static_cast<int64_t>(delay)),
                             [&state, id] { state.fireTimer(id); });
                         state.timers.emplace(id, std::move(timer));
                         return JSValueMakeNumber(ctx, static_cast<double>(id));
                       }));
  js::setProperty(ctx, global, "clearTimeout",
                  js::makeFunction(ctx,
                                   [&state](JSContextRef ctx, size_t argc, const JSValueRef argv[],
                                            JSValueRef*) -> JSValueRef {
                                     // A non-number argument or an unknown id does nothing; ids
                                     // are truncated, so 3.7 clears timer 3.
                                     if (argc < 1 || !JSValueIsNumber(ctx, argv[0]))
                                       return JSValueMakeUndefined(ctx);
                                     auto it = state.timers.find(static_cast<int64_t>(
                                         JSValueToNumber(ctx, argv[0], nullptr)));
                                     if (it == state.timers.end()) return JSValueMakeUndefined(ctx);
                                     // Cancelled on the queue first, then its values released,
                                     // then the entry removed, so the timer cannot fire with
                                     // released values.
                                     state.options.mainQueue.cancelTimer(it->second.queueTimer);
                                     state.releaseTimer(it->second);
                                     state.timers.erase(it);
                                     return JSValueMakeUndefined(ctx);
                                   }));
}

// A rejected promise that nobody handles would vanish silently; the developer sees it logged.
void installUnhandledRejectionReport(BridgeState& state) {
  JSObjectRef report = js::makeFunction(
      state.ctx,
      [&state](JSContextRef ctx, size_t argc, const JSValueRef argv[], JSValueRef*) -> JSValueRef {
        // Only the second argument, the rejection reason, is reported; with fewer than two
        // arguments nothing is logged.
        if (argc > 1) state.report("Possible unhandled promise rejection", argv[1]);
        return JSValueMakeUndefined(ctx);
      });
  JSGlobalContextSetUnhandledRejectionCallback(state.ctx, report, nullptr);
}

// Each registered module gets one instance, owned by state.modules, and one object on
// NativeModules whose methods are read-only and undeletable; a descriptor whose create gives
// nothing is skipped and never visible to the script.
void installNativeModules(BridgeState& state, const std::shared_ptr<BridgeState>& shared) {
  JSContextRef ctx = state.ctx;
  JSObjectRef nativeModules = JSObjectMake(ctx, nullptr, nullptr);
  const JSPropertyAttributes fixed = kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete;
  std::weak_ptr<BridgeState> weak = shared;
  for (const ModuleDescriptor& descriptor : state.options.registry->modules()) {
    auto instance = descriptor.create(state.options.services);
    if (!instance) continue;
    NativeModule* module = instance.get();
    state.modules.push_back(std::move(instance));
    JSObjectRef object = JSObjectMake(ctx, nullptr, nullptr);
    for (const ModuleMethod& method : descriptor.methods) {
      // The name, for example "Storage.get", prefixes every rejection and log line this method
      // produces.
      std::string operation = descriptor.exportedName() + "." + method.name;
      auto function = js::makeFunction(
          ctx,
          [&state, weak, module, method, operation](JSContextRef ctx, size_t argc,
                                                    const JSValueRef argv[],
                                                    JSValueRef* exception) -> JSValueRef {
            JSObjectRef resolve = nullptr;
            JSObjectRef reject = nullptr;
            // Each call makes a new promise; if the engine cannot make one, its exception goes
            // back to the caller and the call gives undefined.
            JSObjectRef promise = JSObjectMakeDeferredPromise(ctx, &resolve, &reject, exception);
            if (!promise) return JSValueMakeUndefined(ctx);
            // Protected here so the functions survive until the native side answers, however late;
            // the settler unprotects them.
            JSValueProtect(ctx, resolve);
            JSValueProtect(ctx, reject);
            Resolver resolver(
                std::make_unique<JsPromiseSettler>(weak, state.options.mainQueue, resolve, reject),
                operation);
            // Too many arguments reject at once without running the method: with arity 1, a call
            // with 3 rejects with "X.m: expects 1 argument(s), got 3". Fewer arguments are left to
            // the method to judge.
            if (argc > method.arity && !method.ignoresExtraArguments) {
              resolver.reject(kInvalidArgumentCode,
                              operation + ": expects " + std::to_string(method.arity) +
                                  " argument(s), got " + std::to_string(argc));
              return promise;
            }
            js::CallArguments arguments(ctx, argc, argv);
            try {
              // The resolver moves into the method, which settles the promise through it now or
              // later.
              method.invoke(*module, arguments, std::move(resolver));
            } catch (const std::exception& e) {
              // The resolver died with the throw and rejected the promise as unsettled.
              state.options.services.log.writeLine("[ScriptHost] " + operation +
                                                   " threw: " + e.what());
            }
            // The promise is returned whether the method settled it, will settle it later, or
            // threw.
            return promise;
          });
      js::setProperty(ctx, object, method.name, function, fixed);
    }
    js::setProperty(ctx, nativeModules, descriptor.exportedName(), object, fixed);
  }
  // NativeModules is itself read-only and undeletable on the global, so script code cannot replace
  // it.
  js::setProperty(ctx, JSContextGetGlobalObject(ctx), "NativeModules", nativeModules, fixed);
}

// The host object handed to the prelude offers initialURL, now and reportError, each reading the
// bridge state when called rather than when installed.
void installPrelude(BridgeState& state) {
  JSContextRef ctx = state.ctx;
  JSObjectRef host = JSObjectMake(ctx, nullptr, nullptr);
  js::setProperty(
      ctx, host, "initialURL",
      js::makeFunction(
          ctx, [&state](JSContextRef ctx, size_t, const JSValueRef[], JSValueRef*) -> JSValueRef {
            const auto& options = state.options.launchOptions;
            // No launch options, or options without the URL entry, give null.
            if (!options) return JSValueMakeNull(ctx);
            auto url = options->find(uikit::UIApplicationLaunchOptionsURLKey);
            if (url == options->end()) return JSValueMakeNull(ctx);
            return js::fromJson(ctx, Json(url->second));
          }));
  js::setProperty(
      ctx, host, "now",
      js::makeFunction(
          ctx, [&state](JSContextRef ctx, size_t, const JSValueRef[], JSValueRef*) -> JSValueRef {
            if (!state.options.clock) return JSValueMakeNull(ctx);
            // Milliseconds since 1970, the unit Date.now uses, from the injected clock; without a
            // clock, null.
            return JSValueMakeNumber(ctx, state.options.clock->now().secondsSince1970 * 1000.0);
          }));
  js::setProperty(ctx, host, "reportError",
                  js::makeFunction(ctx,
                                   [&state](JSContextRef ctx, size_t argc, const JSValueRef argv[],
                                            JSValueRef*) -> JSValueRef {
                                     if (argc > 0)
                                       state.report("Uncaught exception in a listener", argv[0]);
                                     return JSValueMakeUndefined(ctx);
                                   }));
  JSValueRef exception = nullptr;
  JSValueRef factory = js::evaluateScript(ctx, kPrelude, "scripthost-prelude.js", &exception);
  JSObjectRef factoryFunction = factory ? js::asFunction(ctx, factory) : nullptr;
  // When the prelude fails, emitter and callAndAwait stay null; emitEvent then drops events, and
  // the rest of the bridge still works.
  if (!factoryFunction) {
    if (exception) state.report("The script host's prelude failed", exception);
    return;
  }
  JSValueRef hostValue = host;
  JSValueRef entries =
      JSObjectCallAsFunction(ctx, factoryFunction, nullptr, 1, &hostValue, &exception);
  // An exception or a non-object result stops here; an object lacking either entry leaves that one
  // null.
  if (exception || !entries || !JSValueIsObject(ctx, entries)) {
    if (exception) state.report("The script host's prelude failed", exception);
    return;
  }
  JSObjectRef entryObject = JSValueToObject(ctx, entries, nullptr);
  state.emitter = js::asFunction(ctx, js::getProperty(ctx, entryObject, "emit"));
  state.callAndAwait = js::asFunction(ctx, js::getProperty(ctx, entryObject, "callAndAwait"));
  // Protected so the stored functions survive collection; the destructor unprotects them.
  if (state.emitter) JSValueProtect(ctx, state.emitter);
  if (state.callAndAwait) JSValueProtect(ctx, state.callAndAwait);
}

}  // namespace

// ---- Bridge ----

Bridge::Bridge(BridgeOptions options) : state_(std::make_shared<BridgeState>(std::move(options))) {
  // The context comes first because every install step reads state.ctx.
  state_->ctx = JSGlobalContextCreate(nullptr);
  installConsole(*state_);
  installTimers(*state_);
  installUnhandledRejectionReport(*state_);
  // Also given the shared pointer itself, so each method's settler can hold the state weakly.
  installNativeModules(*state_, state_);
  installPrelude(*state_);
}

// The order matters: timers are cancelled and released while the context lives, the prelude
// functions unprotected, then the state dropped so pending settlers and posted events find it
// gone, then the context released, and only then the module instances destroyed, since the
// context's functions point at them.
Bridge::~Bridge() {
  BridgeState& state = *state_;
  for (auto& [id, timer] : state.timers) {
    state.options.mainQueue.cancelTimer(timer.queueTimer);
    state.releaseTimer(timer);
  }
  state.timers.clear();
  if (state.emitter) JSValueUnprotect(state.ctx, state.emitter);
  if (state.callAndAwait) JSValueUnprotect(state.ctx, state.callAndAwait);
  JSGlobalContextRef ctx = state.ctx;
  // Settlers still pending find the state gone and leave the dead context alone.
  auto modules = std::move(state.modules);
  state_.reset();
  JSGlobalContextRelease(ctx);
  modules.clear();
}

// A failure records loadError and leaves loaded as it was; success sets loaded and clears any
// earlier error, so a later call can succeed after a first failure.
Result<void> Bridge::loadBundle() {
  BridgeState& state = *state_;
  auto fail = [&](std::string message) -> Result<void> {
    state.loadError = scriptHostError::failed(std::move(message));
    return *state.loadError;
  };
  if (!state.options.bundlePath) {
    return fail("No bundle URL present: the app bundle has no script bundle main.jsbundle");
  }
  const std::string& path = *state.options.bundlePath;
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail("Cannot read the script bundle " + path);
  std::stringstream text;
  text << file.rdbuf();

  // The file name alone labels the script in engine errors: "/app/main.jsbundle" becomes
  // "main.jsbundle"; a path with no slash is used whole.
  auto slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  JSValueRef exception = nullptr;
  // The bundle's result is discarded; only whether it threw matters.
  js::evaluateScript(state.ctx, text.str(), name, &exception);
  if (exception) {
    return fail("The script bundle threw: " + js::describeException(state.ctx, exception));
  }
  state.loaded = true;
  state.loadError.reset();
  return {};
}

bool Bridge::loaded() const { return state_->loaded; }

const std::optional<Error>& Bridge::loadError() const { return state_->loadError; }

// Calls AppRegistry.runApplication(moduleName, {rootTag, initialProps}) with AppRegistry as this
// and returns its result as JSON; a missing AppRegistry or runApplication, or a throw, becomes an
// Error.
Result<Json> Bridge::runApplication(const std::string& moduleName, const Json& initialProps,
                                    int rootTag) {
  JSContextRef ctx = state_->ctx;
  JSObjectRef global = JSContextGetGlobalObject(ctx);
  JSValueRef registry = js::getProperty(ctx, global, "AppRegistry");
  JSObjectRef registryObject =
      JSValueIsObject(ctx, registry) ? JSValueToObject(ctx, registry, nullptr) : nullptr;
  JSObjectRef run =
      registryObject ? js::asFunction(ctx, js::getProperty(ctx, registryObject, "runApplication"))
                     : nullptr;
  if (!run) return scriptHostError::failed("the script host has no AppRegistry");
  JSValueRef arguments[] = {
      js::fromJson(ctx, Json(moduleName)),
      js::fromJson(ctx, Json{{"rootTag", rootTag}, {"initialProps", initialProps}})};
  JSValueRef exception = nullptr;
  JSValueRef result = JSObjectCallAsFunction(ctx, run, registryObject, 2, arguments, &exception);
  if (exception) return scriptHostError::failed(js::describeException(ctx, exception));
  return js::toJson(ctx, result);
}

void Bridge::emitEvent(std::string type, Json payload) {
  std::weak_ptr<BridgeState> weak = state_;
  // Always posted, even from the main queue, so the event reaches the script after the current
  // work; a bridge destroyed meanwhile leaves the task nothing to do.
  state_->options.mainQueue.post([weak, type = std::move(type), payload = std::move(payload)] {
    auto state = weak.lock();
    if (!state || !state->emitter) return;
    JSContextRef ctx = state->ctx;
    JSValueRef arguments[] = {js::fromJson(ctx, Json(type)), js::fromJson(ctx, payload)};
    JSValueRef exception = nullptr;
    JSObjectCallAsFunction(ctx, state->emitter, nullptr, 2, arguments, &exception);
    // A listener's exception is reported rather than returned, since the caller returned when the
    // event was posted.
    if (exception) state->report("Uncaught exception in an event", exception);
  });
}

Result<Json> Bridge::evaluate(std::string_view source, std::string_view sourceURL) {
  JSContextRef ctx = state_->ctx;
  JSValueRef exception = nullptr;
  // Runs synchronously in the live context, with sourceURL labelling the source in errors.
  JSValueRef result = js::evaluateScript(ctx, source, sourceURL, &exception);
  if (exception) return scriptHostError::failed(js::describeException(ctx, exception));
  return js::toJson(ctx, result);
}

// Runs the main queue until it is idle, which includes the settlements and events this file posts.
void Bridge::drainJobs() { state_->options.mainQueue.runUntilIdle(); }

uikit::MainQueue& Bridge::mainQueue() const { return state_->options.mainQueue; }

const std::optional<uikit::LaunchOptions>& Bridge::launchOptions() const {
  return state_->options.launchOptions;
}

}  // namespace scripthost
