#include "scripthost/bridge.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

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

constexpr const char* kPrelude =
#include "scripthost/prelude.js.inc"
    ;

Error hostError(std::string message) {
  return Error{kScriptHostErrorDomain, 2, std::move(message)};
}

// ---- functions implemented in C++ ----

using HostCall = std::function<JSValueRef(JSContextRef ctx, size_t argc, const JSValueRef argv[],
                                          JSValueRef* exception)>;

struct HostFunction {
  HostCall call;
};

JSValueRef callHostFunction(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t argc,
                            const JSValueRef argv[], JSValueRef* exception) {
  auto* host = static_cast<HostFunction*>(JSObjectGetPrivate(function));
  if (!host) return JSValueMakeUndefined(ctx);
  // No C++ exception may unwind through the engine.
  try {
    return host->call(ctx, argc, argv, exception);
  } catch (const std::exception& e) {
    JSValueRef message = js::fromJson(ctx, Json(std::string("native code failed: ") + e.what()));
    *exception = JSObjectMakeError(ctx, 1, &message, nullptr);
  } catch (...) {
    JSValueRef message = js::fromJson(ctx, Json("native code failed"));
    *exception = JSObjectMakeError(ctx, 1, &message, nullptr);
  }
  return JSValueMakeUndefined(ctx);
}

void finalizeHostFunction(JSObjectRef function) {
  delete static_cast<HostFunction*>(JSObjectGetPrivate(function));
}

JSClassRef hostFunctionClass() {
  static JSClassRef cls = [] {
    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.className = "NativeFunction";
    definition.callAsFunction = callHostFunction;
    definition.finalize = finalizeHostFunction;
    return JSClassCreate(&definition);
  }();
  return cls;
}

JSObjectRef makeFunction(JSContextRef ctx, HostCall call) {
  JSObjectRef function = JSObjectMake(ctx, hostFunctionClass(), new HostFunction{std::move(call)});
  // Native functions behave like script ones: call, apply and bind work on them.
  JSValueRef functionCtor = js::getProperty(ctx, JSContextGetGlobalObject(ctx), "Function");
  if (JSValueIsObject(ctx, functionCtor)) {
    JSObjectRef ctor = JSValueToObject(ctx, functionCtor, nullptr);
    JSObjectSetPrototype(ctx, function, js::getProperty(ctx, ctor, "prototype"));
  }
  return function;
}

JSValueRef makeTypeError(JSContextRef ctx, const std::string& message) {
  JSValueRef text = js::fromJson(ctx, Json(message));
  JSObjectRef error = JSObjectMakeError(ctx, 1, &text, nullptr);
  js::setProperty(ctx, error, "name", js::fromJson(ctx, Json("TypeError")));
  return error;
}

JSObjectRef asFunction(JSContextRef ctx, JSValueRef value) {
  if (!JSValueIsObject(ctx, value)) return nullptr;
  JSObjectRef object = JSValueToObject(ctx, value, nullptr);
  return object && JSObjectIsFunction(ctx, object) ? object : nullptr;
}

}  // namespace

// ---- state shared with the engine's callbacks ----

struct Bridge::State {
  explicit State(BridgeOptions o) : options(std::move(o)) {}

  BridgeOptions options;
  JSGlobalContextRef ctx = nullptr;
  std::vector<std::unique_ptr<NativeModule>> modules;
  JSObjectRef emitter = nullptr;       // protected while the state lives
  JSObjectRef callAndAwait = nullptr;  // protected while the state lives
  bool loaded = false;
  std::optional<Error> loadError;

  struct Timer {
    uikit::MainQueue::TimerId queueTimer;
    JSObjectRef callback;
    std::vector<JSValueRef> arguments;
  };
  std::map<int64_t, Timer> timers;
  int64_t nextTimer = 1;

  void report(const std::string& what, JSValueRef exception) {
    options.services.log.writeLine("[ScriptHost] " + what + ": " +
                                   js::describeException(ctx, exception));
  }

  void releaseTimer(Timer& timer) {
    JSValueUnprotect(ctx, timer.callback);
    for (JSValueRef argument : timer.arguments) JSValueUnprotect(ctx, argument);
  }

  void fireTimer(int64_t id) {
    auto it = timers.find(id);
    if (it == timers.end()) return;
    Timer timer = std::move(it->second);
    timers.erase(it);
    JSValueRef exception = nullptr;
    JSObjectCallAsFunction(ctx, timer.callback, nullptr, timer.arguments.size(),
                           timer.arguments.data(), &exception);
    if (exception) report("Uncaught exception in a timer", exception);
    releaseTimer(timer);
  }
};

namespace {

// Settles a script promise through the engine's resolve and reject functions. Settling from
// another thread moves over to the main queue, where the engine lives.
class JsPromiseSettler final : public PromiseSettler {
 public:
  JsPromiseSettler(std::weak_ptr<Bridge::State> state, uikit::MainQueue& queue, JSObjectRef resolve,
                   JSObjectRef reject)
      : state_(std::move(state)), queue_(queue), resolve_(resolve), reject_(reject) {}

  void resolve(Json value) override {
    settle([value = std::move(value)](JSContextRef ctx) { return js::fromJson(ctx, value); },
           /*fulfil=*/true);
  }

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
    auto work = [state = state_, resolve = resolve_, reject = reject_,
                 makeValue = std::move(makeValue), fulfil]() {
      auto alive = state.lock();
      if (!alive) return;  // the context is gone, and with it the promise
      JSContextRef ctx = alive->ctx;
      JSValueRef value = makeValue(ctx);
      JSValueRef exception = nullptr;
      JSObjectCallAsFunction(ctx, fulfil ? resolve : reject, nullptr, 1, &value, &exception);
      JSValueUnprotect(ctx, resolve);
      JSValueUnprotect(ctx, reject);
    };
    if (queue_.isQueueThread()) {
      work();
    } else {
      queue_.post(std::move(work));
    }
  }

  std::weak_ptr<Bridge::State> state_;
  uikit::MainQueue& queue_;
  JSObjectRef resolve_;
  JSObjectRef reject_;
};

void installConsole(Bridge::State& state) {
  JSContextRef ctx = state.ctx;
  JSObjectRef console = JSObjectMake(ctx, nullptr, nullptr);
  auto write = makeFunction(ctx, [&state](JSContextRef ctx, size_t argc, const JSValueRef argv[],
                                          JSValueRef*) {
    std::string line;
    JSObjectRef errorCtor =
        asFunction(ctx, js::getProperty(ctx, JSContextGetGlobalObject(ctx), "Error"));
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

void installTimers(Bridge::State& state) {
  JSContextRef ctx = state.ctx;
  JSObjectRef global = JSContextGetGlobalObject(ctx);
  js::setProperty(
      ctx, global, "setTimeout",
      makeFunction(ctx,
                   [&state](JSContextRef ctx, size_t argc, const JSValueRef argv[],
                            JSValueRef* exception) -> JSValueRef {
                     JSObjectRef callback = argc > 0 ? asFunction(ctx, argv[0]) : nullptr;
                     if (!callback) {
                       *exception =
                           makeTypeError(ctx, "setTimeout(callback, delay) needs a function");
                       return JSValueMakeUndefined(ctx);
                     }
                     double delay = argc > 1 ? JSValueToNumber(ctx, argv[1], nullptr) : 0;
                     if (!std::isfinite(delay) || delay < 0) delay = 0;
                     delay = std::min(delay, 2147483647.0);
                     Bridge::State::Timer timer{0, callback, {}};
                     JSValueProtect(ctx, callback);
                     for (size_t i = 2; i < argc; ++i) {
                       JSValueProtect(ctx, argv[i]);
                       timer.arguments.push_back(argv[i]);
                     }
                     int64_t id = state.nextTimer++;
                     timer.queueTimer = state.options.mainQueue.postAfter(
                         std::chrono::milliseconds(static_cast<int64_t>(delay)),
                         [&state, id] { state.fireTimer(id); });
                     state.timers.emplace(id, std::move(timer));
                     return JSValueMakeNumber(ctx, static_cast<double>(id));
                   }));
  js::setProperty(ctx, global, "clearTimeout",
                  makeFunction(ctx,
                               [&state](JSContextRef ctx, size_t argc, const JSValueRef argv[],
                                        JSValueRef*) -> JSValueRef {
                                 if (argc < 1 || !JSValueIsNumber(ctx, argv[0]))
                                   return JSValueMakeUndefined(ctx);
                                 auto it = state.timers.find(
                                     static_cast<int64_t>(JSValueToNumber(ctx, argv[0], nullptr)));
                                 if (it == state.timers.end()) return JSValueMakeUndefined(ctx);
                                 state.options.mainQueue.cancelTimer(it->second.queueTimer);
                                 state.releaseTimer(it->second);
                                 state.timers.erase(it);
                                 return JSValueMakeUndefined(ctx);
                               }));
}

// A rejected promise that nobody handles would vanish silently; the developer sees it logged.
void installUnhandledRejectionReport(Bridge::State& state) {
  JSObjectRef report = makeFunction(
      state.ctx,
      [&state](JSContextRef ctx, size_t argc, const JSValueRef argv[], JSValueRef*) -> JSValueRef {
        if (argc > 1) state.report("Possible unhandled promise rejection", argv[1]);
        return JSValueMakeUndefined(ctx);
      });
  JSGlobalContextSetUnhandledRejectionCallback(state.ctx, report, nullptr);
}

void installNativeModules(Bridge::State& state, const std::shared_ptr<Bridge::State>& shared) {
  JSContextRef ctx = state.ctx;
  JSObjectRef nativeModules = JSObjectMake(ctx, nullptr, nullptr);
  const JSPropertyAttributes fixed = kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete;
  std::weak_ptr<Bridge::State> weak = shared;
  for (const ModuleDescriptor& descriptor : state.options.registry->modules()) {
    auto instance = descriptor.create(state.options.services);
    if (!instance) continue;
    NativeModule* module = instance.get();
    state.modules.push_back(std::move(instance));
    JSObjectRef object = JSObjectMake(ctx, nullptr, nullptr);
    for (const ModuleMethod& method : descriptor.methods) {
      std::string operation = descriptor.exportedName() + "." + method.name;
      auto function = makeFunction(
          ctx,
          [&state, weak, module, method, operation](JSContextRef ctx, size_t argc,
                                                    const JSValueRef argv[],
                                                    JSValueRef* exception) -> JSValueRef {
            JSObjectRef resolve = nullptr;
            JSObjectRef reject = nullptr;
            JSObjectRef promise = JSObjectMakeDeferredPromise(ctx, &resolve, &reject, exception);
            if (!promise) return JSValueMakeUndefined(ctx);
            JSValueProtect(ctx, resolve);
            JSValueProtect(ctx, reject);
            Resolver resolver(
                std::make_unique<JsPromiseSettler>(weak, state.options.mainQueue, resolve, reject),
                operation);
            if (argc > method.arity && !method.ignoresExtraArguments) {
              resolver.reject(kInvalidArgumentCode,
                              operation + ": expects " + std::to_string(method.arity) +
                                  " argument(s), got " + std::to_string(argc));
              return promise;
            }
            js::CallArguments arguments(ctx, argc, argv);
            try {
              method.invoke(*module, arguments, std::move(resolver));
            } catch (const std::exception& e) {
              // The resolver died with the throw and rejected the promise as unsettled.
              state.options.services.log.writeLine("[ScriptHost] " + operation +
                                                   " threw: " + e.what());
            }
            return promise;
          });
      js::setProperty(ctx, object, method.name, function, fixed);
    }
    js::setProperty(ctx, nativeModules, descriptor.exportedName(), object, fixed);
  }
  js::setProperty(ctx, JSContextGetGlobalObject(ctx), "NativeModules", nativeModules, fixed);
}

void installPrelude(Bridge::State& state) {
  JSContextRef ctx = state.ctx;
  JSObjectRef host = JSObjectMake(ctx, nullptr, nullptr);
  js::setProperty(
      ctx, host, "initialURL",
      makeFunction(
          ctx, [&state](JSContextRef ctx, size_t, const JSValueRef[], JSValueRef*) -> JSValueRef {
            const auto& options = state.options.launchOptions;
            if (!options) return JSValueMakeNull(ctx);
            auto url = options->find(uikit::UIApplicationLaunchOptionsURLKey);
            if (url == options->end()) return JSValueMakeNull(ctx);
            return js::fromJson(ctx, Json(url->second));
          }));
  js::setProperty(
      ctx, host, "now",
      makeFunction(
          ctx, [&state](JSContextRef ctx, size_t, const JSValueRef[], JSValueRef*) -> JSValueRef {
            if (!state.options.clock) return JSValueMakeNull(ctx);
            return JSValueMakeNumber(ctx, state.options.clock->now().secondsSince1970 * 1000.0);
          }));
  js::setProperty(ctx, host, "reportError",
                  makeFunction(ctx,
                               [&state](JSContextRef ctx, size_t argc, const JSValueRef argv[],
                                        JSValueRef*) -> JSValueRef {
                                 if (argc > 0)
                                   state.report("Uncaught exception in a listener", argv[0]);
                                 return JSValueMakeUndefined(ctx);
                               }));
  JSValueRef exception = nullptr;
  JSValueRef factory = js::evaluateScript(ctx, kPrelude, "scripthost-prelude.js", &exception);
  JSObjectRef factoryFunction = factory ? asFunction(ctx, factory) : nullptr;
  if (!factoryFunction) {
    if (exception) state.report("The script host's prelude failed", exception);
    return;
  }
  JSValueRef hostValue = host;
  JSValueRef entries =
      JSObjectCallAsFunction(ctx, factoryFunction, nullptr, 1, &hostValue, &exception);
  if (exception || !entries || !JSValueIsObject(ctx, entries)) {
    if (exception) state.report("The script host's prelude failed", exception);
    return;
  }
  JSObjectRef entryObject = JSValueToObject(ctx, entries, nullptr);
  state.emitter = asFunction(ctx, js::getProperty(ctx, entryObject, "emit"));
  state.callAndAwait = asFunction(ctx, js::getProperty(ctx, entryObject, "callAndAwait"));
  if (state.emitter) JSValueProtect(ctx, state.emitter);
  if (state.callAndAwait) JSValueProtect(ctx, state.callAndAwait);
}

}  // namespace

// ---- Bridge ----

Bridge::Bridge(BridgeOptions options) : state_(std::make_shared<State>(std::move(options))) {
  state_->ctx = JSGlobalContextCreate(nullptr);
  installConsole(*state_);
  installTimers(*state_);
  installUnhandledRejectionReport(*state_);
  installNativeModules(*state_, state_);
  installPrelude(*state_);
}

Bridge::~Bridge() {
  State& state = *state_;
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

Result<bool> Bridge::loadBundle() {
  State& state = *state_;
  auto fail = [&](std::string message) -> Result<bool> {
    state.loadError = hostError(std::move(message));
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

  auto slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  JSValueRef exception = nullptr;
  js::evaluateScript(state.ctx, text.str(), name, &exception);
  if (exception) {
    return fail("The script bundle threw: " + js::describeException(state.ctx, exception));
  }
  state.loaded = true;
  state.loadError.reset();
  return true;
}

bool Bridge::loaded() const { return state_->loaded; }

const std::optional<Error>& Bridge::loadError() const { return state_->loadError; }

Result<Json> Bridge::runApplication(const std::string& moduleName, const Json& initialProps,
                                    int rootTag) {
  JSContextRef ctx = state_->ctx;
  JSObjectRef global = JSContextGetGlobalObject(ctx);
  JSValueRef registry = js::getProperty(ctx, global, "AppRegistry");
  JSObjectRef registryObject =
      JSValueIsObject(ctx, registry) ? JSValueToObject(ctx, registry, nullptr) : nullptr;
  JSObjectRef run = registryObject
                        ? asFunction(ctx, js::getProperty(ctx, registryObject, "runApplication"))
                        : nullptr;
  if (!run) return hostError("the script host has no AppRegistry");
  JSValueRef arguments[] = {
      js::fromJson(ctx, Json(moduleName)),
      js::fromJson(ctx, Json{{"rootTag", rootTag}, {"initialProps", initialProps}})};
  JSValueRef exception = nullptr;
  JSValueRef result = JSObjectCallAsFunction(ctx, run, registryObject, 2, arguments, &exception);
  if (exception) return hostError(js::describeException(ctx, exception));
  return js::toJson(ctx, result);
}

void Bridge::emitEvent(std::string type, Json payload) {
  std::weak_ptr<State> weak = state_;
  state_->options.mainQueue.post([weak, type = std::move(type), payload = std::move(payload)] {
    auto state = weak.lock();
    if (!state || !state->emitter) return;
    JSContextRef ctx = state->ctx;
    JSValueRef arguments[] = {js::fromJson(ctx, Json(type)), js::fromJson(ctx, payload)};
    JSValueRef exception = nullptr;
    JSObjectCallAsFunction(ctx, state->emitter, nullptr, 2, arguments, &exception);
    if (exception) state->report("Uncaught exception in an event", exception);
  });
}

Result<Json> Bridge::evaluate(std::string_view source, std::string_view sourceURL) {
  JSContextRef ctx = state_->ctx;
  JSValueRef exception = nullptr;
  JSValueRef result = js::evaluateScript(ctx, source, sourceURL, &exception);
  if (exception) return hostError(js::describeException(ctx, exception));
  return js::toJson(ctx, result);
}

void Bridge::callModuleMethod(const std::string& module, const std::string& method,
                              const std::vector<std::string>& argumentExpressions,
                              std::function<void(Result<Json>)> done) {
  JSContextRef ctx = state_->ctx;
  JSObjectRef global = JSContextGetGlobalObject(ctx);
  JSValueRef modules = js::getProperty(ctx, global, "NativeModules");
  JSObjectRef modulesObject = JSValueToObject(ctx, modules, nullptr);
  JSValueRef moduleValue =
      modulesObject ? js::getProperty(ctx, modulesObject, module) : JSValueMakeUndefined(ctx);
  if (!js::isPlainObject(ctx, moduleValue)) {
    return done(hostError("there is no native module named " + module));
  }
  JSObjectRef moduleObject = JSValueToObject(ctx, moduleValue, nullptr);
  // Only the module's own methods: never what its object inherits (toString, constructor).
  const ModuleDescriptor* descriptor = state_->options.registry->find(module);
  bool offered = descriptor && std::any_of(descriptor->methods.begin(), descriptor->methods.end(),
                                           [&](const ModuleMethod& m) { return m.name == method; });
  JSObjectRef function =
      offered ? asFunction(ctx, js::getProperty(ctx, moduleObject, method)) : nullptr;
  if (!function) return done(hostError(module + " has no method named " + method));

  // Each argument is an expression of its own, evaluated as the script would write it.
  std::vector<JSValueRef> arguments;
  for (size_t i = 0; i < argumentExpressions.size(); ++i) {
    JSValueRef exception = nullptr;
    JSValueRef value = js::evaluateScript(ctx, "(" + argumentExpressions[i] + "\n)",
                                          "argument" + std::to_string(i + 1), &exception);
    if (exception) {
      for (JSValueRef kept : arguments) JSValueUnprotect(ctx, kept);
      return done(
          hostError("argument " + std::to_string(i + 1) + " (" + argumentExpressions[i] +
                    ") is not a script expression: " + js::describeException(ctx, exception)));
    }
    JSValueProtect(ctx, value);  // kept alive across the next evaluations
    arguments.push_back(value);
  }

  auto once = std::make_shared<std::function<void(Result<Json>)>>(std::move(done));
  auto finish = [once](Result<Json> result) {
    if (!*once) return;
    auto callback = std::move(*once);
    *once = nullptr;
    callback(std::move(result));
  };

  if (!state_->callAndAwait) {
    for (JSValueRef kept : arguments) JSValueUnprotect(ctx, kept);
    return finish(hostError("the script host's prelude did not load"));
  }
  JSObjectRef argumentArray = JSObjectMakeArray(ctx, arguments.size(), arguments.data(), nullptr);
  for (JSValueRef kept : arguments) JSValueUnprotect(ctx, kept);

  JSValueRef onResolved = makeFunction(
      ctx, [finish](JSContextRef ctx, size_t argc, const JSValueRef argv[], JSValueRef*) {
        finish(Json{{"resolved", argc ? js::toJson(ctx, argv[0]) : Json(nullptr)}});
        return JSValueMakeUndefined(ctx);
      });
  JSValueRef onRejected = makeFunction(ctx, [finish](JSContextRef ctx, size_t argc,
                                                     const JSValueRef argv[], JSValueRef*) {
    JSValueRef reason = argc ? argv[0] : JSValueMakeUndefined(ctx);
    Json rejected{{"code", nullptr}, {"message", js::toString(ctx, reason)}, {"error", nullptr}};
    if (JSValueIsObject(ctx, reason)) {
      JSObjectRef object = JSValueToObject(ctx, reason, nullptr);
      JSValueRef code = js::getProperty(ctx, object, "code");
      JSValueRef message = js::getProperty(ctx, object, "message");
      JSValueRef error = js::getProperty(ctx, object, "error");
      if (!JSValueIsUndefined(ctx, code)) rejected["code"] = js::toJson(ctx, code);
      if (JSValueIsString(ctx, message)) rejected["message"] = js::toString(ctx, message);
      if (!JSValueIsUndefined(ctx, error)) rejected["error"] = js::toJson(ctx, error);
    }
    finish(Json{{"rejected", std::move(rejected)}});
    return JSValueMakeUndefined(ctx);
  });
  // One entry into the engine: the call and the attaching of its handlers happen together.
  JSValueRef callArguments[] = {function, moduleObject, argumentArray, onResolved, onRejected};
  JSValueRef exception = nullptr;
  JSObjectCallAsFunction(ctx, state_->callAndAwait, nullptr, 5, callArguments, &exception);
  if (exception) {
    finish(hostError(module + "." + method +
                     " could not be called: " + js::describeException(ctx, exception)));
  }
}

void Bridge::drainJobs() { state_->options.mainQueue.runUntilIdle(); }

uikit::MainQueue& Bridge::mainQueue() const { return state_->options.mainQueue; }

const std::optional<uikit::LaunchOptions>& Bridge::launchOptions() const {
  return state_->options.launchOptions;
}

}  // namespace scripthost
