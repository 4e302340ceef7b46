// Conversions between JavaScriptCore values and the C++ side's strings and JSON, and the
// Arguments view of a native call. Internal to the script host: used by the bridge on the
// main queue's thread, with the context it was given.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <functional>
#include <string>
#include <string_view>

#include "foundation/json_fwd.h"
#include "scripthost/native_module.h"

namespace scripthost::js {

// UTF-16 from the engine to UTF-8; a lone surrogate becomes U+FFFD instead of cutting the text.
std::string toUtf8(JSStringRef string);
// UTF-8 to an engine string (caller releases); invalid bytes become U+FFFD, NULs are kept.
JSStringRef makeString(std::string_view utf8);

std::string toString(JSContextRef ctx, JSValueRef value);  // String(value), never throws
// "undefined", "null", "boolean", "number", "string", "array", "function", "object", ...
std::string typeName(JSContextRef ctx, JSValueRef value);
bool isPlainObject(JSContextRef ctx, JSValueRef value);

// JSON.stringify; undefined, functions and symbols give null; a failure (a cycle, a BigInt)
// gives the value's String() form.
foundation::Json toJson(JSContextRef ctx, JSValueRef value);
JSValueRef fromJson(JSContextRef ctx, const foundation::Json& value);

// The printed form of a thrown value, with where it was thrown when the engine knows:
// "TypeError: x is not a function (main.jsbundle:12:7)" (file, line, column).
std::string describeException(JSContextRef ctx, JSValueRef exception);

// Evaluates `source` as a script named `sourceURL` (as stack traces show it); its completion
// value, or nullptr with `*exception` set when it throws.
JSValueRef evaluateScript(JSContextRef ctx, std::string_view source, std::string_view sourceURL,
                          JSValueRef* exception);

JSValueRef getProperty(JSContextRef ctx, JSObjectRef object, std::string_view name);
void setProperty(JSContextRef ctx, JSObjectRef object, std::string_view name, JSValueRef value,
                 JSPropertyAttributes attributes = kJSPropertyAttributeNone);

// A native function the script can call (and apply and bind); `call` may set `*exception`. No
// C++ exception leaves it: one becomes a script Error.
using HostCall = std::function<JSValueRef(JSContextRef ctx, size_t argc, const JSValueRef argv[],
                                          JSValueRef* exception)>;
JSObjectRef makeFunction(JSContextRef ctx, HostCall call);
// The value as a callable object; nullptr when it is not a function.
JSObjectRef asFunction(JSContextRef ctx, JSValueRef value);

// The Arguments of one call into a native method.
class CallArguments final : public Arguments {
 public:
  CallArguments(JSContextRef ctx, size_t count, const JSValueRef* values)
      : ctx_(ctx), count_(count), values_(values) {}
  size_t count() const override { return count_; }
  foundation::Result<std::string> string(size_t index) const override;
  foundation::Result<int64_t> int64(size_t index) const override;
  foundation::Result<double> number(size_t index) const override;
  foundation::Result<StringDictionary> stringDictionary(size_t index) const override;
  foundation::Result<foundation::Json> dictionary(size_t index) const override;

 private:
  JSValueRef at(size_t index) const;
  foundation::Error mismatch(size_t index, std::string_view expected) const;
  JSContextRef ctx_;
  size_t count_;
  const JSValueRef* values_;
};

}  // namespace scripthost::js
