/*
 * Parses a device "call" request and runs it against a bridge's script context. It looks up the
 * module on the global NativeModules and checks the method against the registry's descriptor. It
 * then evaluates each argument expression in the context and passes the function, module object,
 * argument array and two native handlers to the prelude's callAndAwait. The handlers turn the
 * promise's settlement into a Json result, and a shared callback that is emptied on first use
 * makes sure `done` runs only once.
 */
#include "scripthost/script_call_driver.h"

#include <algorithm>
#include <memory>

#include "foundation/json.h"
#include "scripthost/bridge_state.h"
#include "scripthost/js_values.h"

namespace scripthost {

using foundation::Json;
using foundation::Result;

Result<ScriptCall> ScriptCall::fromDeviceRequest(const Json& request) {
  auto module = request.find("module");
  auto method = request.find("method");
  if (module == request.end() || !module->is_string() || method == request.end() ||
      !method->is_string()) {
    return scriptHostError::failed("\"call\" needs a \"module\" and a \"method\"");
  }
  ScriptCall call{module->get<std::string>(), method->get<std::string>(), {}};
  auto args = request.find("args");
  // An absent "args" means no arguments, the same as an empty array.
  if (args == request.end()) return call;
  if (!args->is_array()) return scriptHostError::failed("\"args\" must be an array of expressions");
  for (const auto& arg : *args) {
    if (!arg.is_string())
      return scriptHostError::failed("each argument must be an expression text");
    call.argumentExpressions.push_back(arg.get<std::string>());
  }
  return call;
}

void ScriptCallDriver::callModuleMethod(const std::string& module, const std::string& method,
                                        const std::vector<std::string>& argumentExpressions,
                                        std::function<void(Result<Json>)> done) {
  JSContextRef ctx = bridge_.state_->ctx;
  JSObjectRef global = JSContextGetGlobalObject(ctx);
  JSValueRef modules = js::getProperty(ctx, global, "NativeModules");
  // When NativeModules is missing or not an object, conversion yields null and the module value
  // becomes undefined, which the next check reports as no such module.
  JSObjectRef modulesObject = JSValueToObject(ctx, modules, nullptr);
  JSValueRef moduleValue =
      modulesObject ? js::getProperty(ctx, modulesObject, module) : JSValueMakeUndefined(ctx);
  if (!js::isPlainObject(ctx, moduleValue)) {
    return done(scriptHostError::failed("there is no native module named " + module));
  }
  JSObjectRef moduleObject = JSValueToObject(ctx, moduleValue, nullptr);
  // Only the module's own methods: never what its object inherits (toString, constructor).
  const ModuleDescriptor* descriptor = bridge_.state_->options.registry->find(module);
  // A module object with no descriptor in the registry offers no methods, so every call on it
  // fails.
  bool offered = descriptor && std::any_of(descriptor->methods.begin(), descriptor->methods.end(),
                                           [&](const ModuleMethod& m) { return m.name == method; });
  JSObjectRef function =
      offered ? js::asFunction(ctx, js::getProperty(ctx, moduleObject, method)) : nullptr;
  if (!function) return done(scriptHostError::failed(module + " has no method named " + method));

  // Each argument is an expression of its own, evaluated as the script would write it.
  std::vector<JSValueRef> arguments;
  for (size_t i = 0; i < argumentExpressions.size(); ++i) {
    JSValueRef exception = nullptr;
    // The parentheses make an object literal such as {"a": 1} a value rather than a block. The
    // newline before ")" keeps a trailing // comment in the expression from swallowing the closing
    // parenthesis.
    JSValueRef value = js::evaluateScript(ctx, "(" + argumentExpressions[i] + "\n)",
                                          "argument" + std::to_string(i + 1), &exception);
    if (exception) {
      // The earlier arguments were protected, so every exit from here on unprotects them.
      for (JSValueRef kept : arguments) JSValueUnprotect(ctx, kept);
      return done(scriptHostError::failed(
          "argument " + std::to_string(i + 1) + " (" + argumentExpressions[i] +
          ") is not a script expression: " + js::describeException(ctx, exception)));
    }
    JSValueProtect(ctx, value);  // kept alive across the next evaluations
    arguments.push_back(value);
  }

  // Every copy of `finish` shares this slot, and the first call empties it, so a second settlement
  // or a later exception is dropped.
  auto once = std::make_shared<std::function<void(Result<Json>)>>(std::move(done));
  auto finish = [once](Result<Json> result) {
    if (!*once) return;
    auto callback = std::move(*once);
    *once = nullptr;
    callback(std::move(result));
  };

  if (!bridge_.state_->callAndAwait) {
    for (JSValueRef kept : arguments) JSValueUnprotect(ctx, kept);
    return finish(scriptHostError::failed("the script host's prelude did not load"));
  }
  // Once the array holds the values, they stay reachable through it, so their protection can be
  // released right after.
  JSObjectRef argumentArray = JSObjectMakeArray(ctx, arguments.size(), arguments.data(), nullptr);
  for (JSValueRef kept : arguments) JSValueUnprotect(ctx, kept);

  JSValueRef onResolved = js::makeFunction(
      ctx, [finish](JSContextRef ctx, size_t argc, const JSValueRef argv[], JSValueRef*) {
        // A resolve with no argument reports {"resolved": null}.
        finish(Json{{"resolved", argc ? js::toJson(ctx, argv[0]) : Json(nullptr)}});
        return JSValueMakeUndefined(ctx);
      });
  JSValueRef onRejected = js::makeFunction(ctx, [finish](JSContextRef ctx, size_t argc,
                                                         const JSValueRef argv[], JSValueRef*) {
    JSValueRef reason = argc ? argv[0] : JSValueMakeUndefined(ctx);
    // These are the defaults for a reason that is not an object: reject("boom") gives {"code":
    // null, "message": "boom", "error": null}.
    Json rejected{{"code", nullptr}, {"message", js::toString(ctx, reason)}, {"error", nullptr}};
    if (JSValueIsObject(ctx, reason)) {
      JSObjectRef object = JSValueToObject(ctx, reason, nullptr);
      JSValueRef code = js::getProperty(ctx, object, "code");
      JSValueRef message = js::getProperty(ctx, object, "message");
      JSValueRef error = js::getProperty(ctx, object, "error");
      // Each field of an object reason replaces its default only when present. A non-string
      // message keeps the string form of the whole reason.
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
  JSObjectCallAsFunction(ctx, bridge_.state_->callAndAwait, nullptr, 5, callArguments, &exception);
  if (exception) {
    finish(scriptHostError::failed(
        module + "." + method + " could not be called: " + js::describeException(ctx, exception)));
  }
}

}  // namespace scripthost
