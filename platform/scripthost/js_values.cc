/*
 * Converts between JavaScriptCore values and C++ strings and JSON, and wraps C++ callables as
 * script functions. Text crosses the boundary through toUtf8 and makeString, which transcode
 * between UTF-16 and UTF-8 by hand and put U+FFFD in place of malformed sequences rather than
 * failing. Structured values pass through the engine's JSON serializer one way and the JSON
 * library's parser the other way. CallArguments reads a native call's arguments by index, checks
 * each against the kind asked for, and builds a badArgument error that names the argument and what
 * it held. makeFunction attaches a HostCall to an object of one shared class whose call hook turns
 * C++ exceptions into script Errors and whose finalizer frees the callable.
 */
#include "scripthost/js_values.h"

#include <cmath>
#include <exception>
#include <vector>

#include "foundation/json.h"

namespace scripthost::js {
namespace {

using foundation::Error;
using foundation::Json;
using foundation::Result;

// Encodes one code point as 1 to 4 UTF-8 bytes, chosen by range; e.g. U+00E9 gives 0xC3 0xA9.
// Callers pass only values up to 0x10FFFF.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

constexpr uint32_t kReplacement = 0xFFFD;

}  // namespace

std::string toUtf8(JSStringRef string) {
  const JSChar* chars = JSStringGetCharactersPtr(string);
  size_t length = JSStringGetLength(string);
  std::string out;
  // ASCII text needs exactly one byte per unit, so reserving the unit count fits it without
  // regrowth.
  out.reserve(length);
  // Walks UTF-16 code units. A high surrogate followed by a low one joins into one code point,
  // e.g. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired half of either kind
  // becomes U+FFFD.
  for (size_t i = 0; i < length; ++i) {
    uint32_t unit = chars[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 < length && chars[i + 1] >= 0xDC00 && chars[i + 1] <= 0xDFFF) {
        uint32_t low = chars[++i];
        appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      } else {
        appendUtf8(out, kReplacement);
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, unit);
    }
  }
  return out;
}

JSStringRef makeString(std::string_view utf8) {
  std::vector<JSChar> units;
  units.reserve(utf8.size());
  auto byte = [&](size_t i) { return static_cast<unsigned char>(utf8[i]); };
  // Decodes UTF-8 one sequence at a time. The lead byte sets how many continuation bytes follow
  // and the smallest code point that length may encode.
  for (size_t i = 0; i < utf8.size();) {
    unsigned char lead = byte(i);
    uint32_t cp = kReplacement;
    size_t extra = 0;
    uint32_t min = 0;
    if (lead < 0x80) {
      cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      cp = lead & 0x1F, extra = 1, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      cp = lead & 0x0F, extra = 2, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      cp = lead & 0x07, extra = 3, min = 0x10000;
    } else {
      // A stray continuation byte (0x80 to 0xBF) or an 0xF8-and-above lead falls here. With extra
      // still 0 it fails the valid test below.
      extra = 0, cp = kReplacement;
    }
    size_t next = i + 1;
    // A non-ASCII lead with no continuation count is invalid from the start, so the loop below is
    // skipped.
    bool valid = lead < 0x80 || extra > 0;
    for (size_t k = 0; valid && k < extra; ++k, ++next) {
      if (next >= utf8.size() || (byte(next) & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      cp = (cp << 6) | (byte(next) & 0x3F);
    }
    // Overlong forms, values past U+10FFFF and encoded surrogates are rejected. Only the lead byte
    // is consumed, so each following byte is decoded on its own. E.g. a truncated E2 82 gives two
    // U+FFFD, and the overlong C0 80 also gives two.
    if (!valid || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      cp = kReplacement;
      next = i + 1;
    }
    i = next;
    // Code points above the BMP become a surrogate pair, e.g. 0x1F600 - 0x10000 = 0xF600 gives
    // 0xD800 + 0x3D and 0xDC00 + 0x200.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      units.push_back(static_cast<JSChar>(0xD800 + (cp >> 10)));
      units.push_back(static_cast<JSChar>(0xDC00 + (cp & 0x3FF)));
    } else {
      units.push_back(static_cast<JSChar>(cp));
    }
  }
  return JSStringCreateWithCharacters(units.data(), units.size());
}

std::string toString(JSContextRef ctx, JSValueRef value) {
  JSValueRef exception = nullptr;
  // The exception goes into a local slot, so a throwing conversion is dropped here instead of
  // reaching the caller.
  JSStringRef string = JSValueToStringCopy(ctx, value, &exception);
  if (!string) return "<" + typeName(ctx, value) + ">";  // e.g. a Symbol, or a throwing toString
  std::string text = toUtf8(string);
  JSStringRelease(string);
  return text;
}

std::string typeName(JSContextRef ctx, JSValueRef value) {
  switch (JSValueGetType(ctx, value)) {
    case kJSTypeUndefined:
      return "undefined";
    case kJSTypeNull:
      return "null";
    case kJSTypeBoolean:
      return "boolean";
    case kJSTypeNumber:
      return "number";
    case kJSTypeString:
      return "string";
    case kJSTypeSymbol:
      return "symbol";
    case kJSTypeObject: {
      if (JSValueIsArray(ctx, value)) return "array";
      JSObjectRef object = JSValueToObject(ctx, value, nullptr);
      if (object && JSObjectIsFunction(ctx, object)) return "function";
      return "object";
    }
    // Any type not listed above is reported as "bigint".
    default:
      return "bigint";
  }
}

// Arrays and functions get their own type names, so only other objects pass.
bool isPlainObject(JSContextRef ctx, JSValueRef value) { return typeName(ctx, value) == "object"; }

Json toJson(JSContextRef ctx, JSValueRef value) {
  JSValueRef exception = nullptr;
  JSStringRef text = JSValueCreateJSONString(ctx, value, 0, &exception);
  // A cycle or a BigInt makes stringify throw. The value's String() form then stands in as a JSON
  // string.
  if (exception) return toString(ctx, value);
  if (!text) return nullptr;  // undefined, a function or a symbol: JSON has no form for them
  std::string utf8 = toUtf8(text);
  JSStringRelease(text);
  Json parsed = Json::parse(utf8, nullptr, /*allow_exceptions=*/false);
  // Serializer output that the parser rejects is kept as a JSON string of that raw text.
  return parsed.is_discarded() ? Json(utf8) : parsed;
}

JSValueRef fromJson(JSContextRef ctx, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return JSValueMakeNull(ctx);
    case Json::value_t::boolean:
      return JSValueMakeBoolean(ctx, value.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      // All three numeric kinds reach the script as a double, the engine's only number form.
      return JSValueMakeNumber(ctx, value.get<double>());
    case Json::value_t::string: {
      JSStringRef string = makeString(value.get_ref<const std::string&>());
      JSValueRef result = JSValueMakeString(ctx, string);
      JSStringRelease(string);
      return result;
    }
    // Arrays, objects and any remaining kinds are rebuilt by the engine from their compact JSON
    // text, with invalid UTF-8 replaced. When it cannot parse that text the result is null.
    default: {
      JSStringRef text = makeString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
      JSValueRef result = JSValueMakeFromJSONString(ctx, text);
      JSStringRelease(text);
      return result ? result : JSValueMakeNull(ctx);
    }
  }
}

JSValueRef evaluateScript(JSContextRef ctx, std::string_view source, std::string_view sourceURL,
                          JSValueRef* exception) {
  JSStringRef text = makeString(source);
  JSStringRef url = makeString(sourceURL);
  // A null this object means the global object. Line numbers in errors count from 1.
  JSValueRef result = JSEvaluateScript(ctx, text, nullptr, url, 1, exception);
  JSStringRelease(text);
  JSStringRelease(url);
  return result;
}

JSValueRef getProperty(JSContextRef ctx, JSObjectRef object, std::string_view name) {
  JSStringRef key = makeString(name);
  // Passing no exception slot means a throwing getter here yields no error to the caller.
  JSValueRef value = JSObjectGetProperty(ctx, object, key, nullptr);
  JSStringRelease(key);
  return value;
}

void setProperty(JSContextRef ctx, JSObjectRef object, std::string_view name, JSValueRef value,
                 JSPropertyAttributes attributes) {
  JSStringRef key = makeString(name);
  JSObjectSetProperty(ctx, object, key, value, attributes, nullptr);
  JSStringRelease(key);
}

std::string describeException(JSContextRef ctx, JSValueRef exception) {
  std::string text = toString(ctx, exception);
  JSObjectRef object = JSValueToObject(ctx, exception, nullptr);
  // A thrown primitive, such as throw "x", has no location properties, so only its text is
  // returned.
  if (!object || !JSValueIsObject(ctx, exception)) return text;
  JSValueRef source = getProperty(ctx, object, "sourceURL");
  JSValueRef line = getProperty(ctx, object, "line");
  // A location is added only when both the file and line are present.
  if (!JSValueIsString(ctx, source) || !JSValueIsNumber(ctx, line)) return text;
  text += " (" + toString(ctx, source) + ":" + toString(ctx, line);
  // The engine gives a syntax error no column.
  if (JSValueRef column = getProperty(ctx, object, "column"); JSValueIsNumber(ctx, column)) {
    text += ":" + toString(ctx, column);
  }
  return text + ")";
}

// ---- CallArguments ----

JSValueRef CallArguments::at(size_t index) const {
  // Reading past the passed arguments gives undefined, as a missing script argument would.
  return index < count_ ? values_[index] : JSValueMakeUndefined(ctx_);
}

Error CallArguments::mismatch(size_t index, std::string_view expected) const {
  JSValueRef value = at(index);
  std::string got = typeName(ctx_, value);
  // A number's value is appended, e.g. "argument 2 must be a signed 64-bit integer, got number
  // 1.5".
  if (JSValueIsNumber(ctx_, value)) got += " " + toString(ctx_, value);
  return scriptHostError::badArgument("argument " + std::to_string(index + 1) + " must be " +
                                      std::string(expected) + ", got " + got);
}

Result<std::string> CallArguments::string(size_t index) const {
  JSValueRef value = at(index);
  // A missing, undefined or null argument reads as the empty string rather than an error.
  if (JSValueIsUndefined(ctx_, value) || JSValueIsNull(ctx_, value)) return std::string();
  if (!JSValueIsString(ctx_, value)) return mismatch(index, "a string");
  return toString(ctx_, value);
}

Result<int64_t> CallArguments::int64(size_t index) const {
  constexpr const char* kExpected = "a signed 64-bit integer";
  JSValueRef value = at(index);
  if (!JSValueIsNumber(ctx_, value)) return mismatch(index, kExpected);
  double number = JSValueToNumber(ctx_, value, nullptr);
  // 2^63 itself is out of range; every double below it in magnitude converts exactly.
  constexpr double kLimit = 9223372036854775808.0;
  // NaN, infinities and fractions are refused. -2^63 is accepted, while 2^63 and above are
  // refused, keeping the cast below defined.
  if (!std::isfinite(number) || std::trunc(number) != number || number >= kLimit ||
      number < -kLimit) {
    return mismatch(index, kExpected);
  }
  return static_cast<int64_t>(number);
}

Result<double> CallArguments::number(size_t index) const {
  JSValueRef value = at(index);
  if (!JSValueIsNumber(ctx_, value)) return mismatch(index, "a number");
  return JSValueToNumber(ctx_, value, nullptr);
}

Result<StringDictionary> CallArguments::stringDictionary(size_t index) const {
  constexpr const char* kExpected = "an object of string values";
  JSValueRef value = at(index);
  // Arrays, functions and primitives are refused before any key is read.
  if (!isPlainObject(ctx_, value)) return mismatch(index, kExpected);
  JSObjectRef object = JSValueToObject(ctx_, value, nullptr);
  const std::string argument = "argument " + std::to_string(index + 1);
  auto threw = [&](const std::string& what, JSValueRef exception) {
    return scriptHostError::badArgument(argument + ": " + what + " threw " +
                                        describeException(ctx_, exception));
  };

  // Object.keys rather than JSObjectCopyPropertyNames: a Proxy's ownKeys trap may throw, and
  // only a call with an exception slot hands that back instead of leaving it pending in the
  // engine, where it swallows the promise of this very call.
  JSValueRef exception = nullptr;
  JSObjectRef objectCtor =
      JSValueToObject(ctx_, getProperty(ctx_, JSContextGetGlobalObject(ctx_), "Object"), nullptr);
  JSValueRef keysFunction = objectCtor ? getProperty(ctx_, objectCtor, "keys") : nullptr;
  JSObjectRef keys = keysFunction && JSValueIsObject(ctx_, keysFunction)
                         ? JSValueToObject(ctx_, keysFunction, nullptr)
                         : nullptr;
  if (!keys || !JSObjectIsFunction(ctx_, keys)) {
    return scriptHostError::badArgument(argument + ": Object.keys is not available");
  }
  JSValueRef names = JSObjectCallAsFunction(ctx_, keys, objectCtor, 1, &value, &exception);
  if (exception) return threw("reading its keys", exception);
  JSObjectRef nameArray = JSValueToObject(ctx_, names, nullptr);
  if (!nameArray) return scriptHostError::badArgument(argument + ": it has no keys");
  double length = JSValueToNumber(ctx_, getProperty(ctx_, nameArray, "length"), nullptr);
  // A length that is not a positive finite number yields an empty dictionary.
  size_t count = std::isfinite(length) && length > 0 ? static_cast<size_t>(length) : 0;

  StringDictionary result;
  for (size_t i = 0; i < count; ++i) {
    JSValueRef nameValue =
        JSObjectGetPropertyAtIndex(ctx_, nameArray, static_cast<unsigned>(i), nullptr);
    JSStringRef name = JSValueToStringCopy(ctx_, nameValue, nullptr);
    // A key that cannot be converted to a string ends the whole read with an error.
    if (!name) return scriptHostError::badArgument(argument + ": a key is not a string");
    std::string key = toUtf8(name);
    // The exception slot catches a throwing getter or Proxy get trap, so the error can name the
    // key being read.
    JSValueRef member = JSObjectGetProperty(ctx_, object, name, &exception);
    JSStringRelease(name);
    if (exception) return threw("reading \"" + key + "\"", exception);
    // Every value must already be a string. A number such as 5 is refused rather than converted,
    // and the error names its key.
    if (!JSValueIsString(ctx_, member)) {
      return scriptHostError::badArgument(argument + " must be " + kExpected + "; \"" + key +
                                          "\" holds " + typeName(ctx_, member));
    }
    result[key] = toString(ctx_, member);
  }
  return result;
}

Result<Json> CallArguments::dictionary(size_t index) const {
  constexpr const char* kExpected = "an object";
  JSValueRef value = at(index);
  if (!isPlainObject(ctx_, value)) return mismatch(index, kExpected);
  JSValueRef exception = nullptr;
  JSStringRef text = JSValueCreateJSONString(ctx_, value, 0, &exception);
  // A throwing toJSON or a cycle leaves an exception. A value that serializes to nothing leaves
  // text null. Either way the string is released before the error is returned.
  if (exception || !text) {
    if (text) JSStringRelease(text);
    return scriptHostError::badArgument(
        "argument " + std::to_string(index + 1) + " cannot be read as JSON" +
        (exception ? ": " + describeException(ctx_, exception) : std::string()));
  }
  Json parsed = Json::parse(toUtf8(text), nullptr, /*allow_exceptions=*/false);
  JSStringRelease(text);
  // A toJSON that returns a non-object, e.g. a number, parses to a non-object and is reported as a
  // type mismatch.
  if (parsed.is_discarded() || !parsed.is_object()) return mismatch(index, kExpected);
  return parsed;
}

// ---- functions implemented in C++ ----

namespace {

// Boxed so that the std::function can live behind the object's private pointer and be deleted by
// the finalizer.
struct HostFunction {
  HostCall call;
};

JSValueRef callHostFunction(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t argc,
                            const JSValueRef argv[], JSValueRef* exception) {
  auto* host = static_cast<HostFunction*>(JSObjectGetPrivate(function));
  // Without a HostCall attached, the call returns undefined and never touches the exception slot.
  if (!host) return JSValueMakeUndefined(ctx);
  // No C++ exception may unwind through the engine.
  try {
    // The HostCall may itself set *exception and return a value. That value is passed back as it
    // stands.
    return host->call(ctx, argc, argv, exception);
  } catch (const std::exception& e) {
    JSValueRef message = fromJson(ctx, Json(std::string("native code failed: ") + e.what()));
    *exception = JSObjectMakeError(ctx, 1, &message, nullptr);
  } catch (...) {
    JSValueRef message = fromJson(ctx, Json("native code failed"));
    *exception = JSObjectMakeError(ctx, 1, &message, nullptr);
  }
  return JSValueMakeUndefined(ctx);
}

// Runs when the engine collects the function object, which ends the callable's lifetime and
// whatever it captured.
void finalizeHostFunction(JSObjectRef function) {
  delete static_cast<HostFunction*>(JSObjectGetPrivate(function));
}

JSClassRef hostFunctionClass() {
  // Created once on first use and shared by every function object. It is never released.
  static JSClassRef cls = [] {
    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.className = "NativeFunction";
    definition.callAsFunction = callHostFunction;
    definition.finalize = finalizeHostFunction;
    return JSClassCreate(&definition);
  }();
  return cls;
}

}  // namespace

JSObjectRef makeFunction(JSContextRef ctx, HostCall call) {
  // The object takes ownership of the new HostFunction through its private data.
  // finalizeHostFunction frees it.
  JSObjectRef function = JSObjectMake(ctx, hostFunctionClass(), new HostFunction{std::move(call)});
  // Native functions behave like script ones: call, apply and bind work on them.
  JSValueRef functionCtor = getProperty(ctx, JSContextGetGlobalObject(ctx), "Function");
  // If the global Function has been replaced by a non-object, the prototype is left as the class
  // gives it.
  if (JSValueIsObject(ctx, functionCtor)) {
    JSObjectRef ctor = JSValueToObject(ctx, functionCtor, nullptr);
    JSObjectSetPrototype(ctx, function, getProperty(ctx, ctor, "prototype"));
  }
  return function;
}

JSObjectRef asFunction(JSContextRef ctx, JSValueRef value) {
  if (!JSValueIsObject(ctx, value)) return nullptr;
  JSObjectRef object = JSValueToObject(ctx, value, nullptr);
  // Objects that are not callable, as well as primitives, give nullptr.
  return object && JSObjectIsFunction(ctx, object) ? object : nullptr;
}

}  // namespace scripthost::js
