// Native modules: how C++ code offers operations to the script side. A module registers a
// descriptor (class name, exported name, a factory and its method table) with the registry
// through a static initializer, before `main`; every bridge then offers each registered module
// to its script as `NativeModules.<name>`.
//
// Every method is promise-style: the script gets a promise at once, and the method receives
// its arguments converted from script values and a move-only Resolver that settles the promise
// exactly once. Methods run on the bridge's thread, the main queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/error.h"
#include "foundation/json_fwd.h"
#include "foundation/log.h"
#include "foundation/user_defaults.h"

namespace scripthost {

inline constexpr const char* kScriptHostErrorDomain = "ScriptHostErrorDomain";
enum ScriptHostErrorCode : int {
  kScriptHostBadArgument = 1,  // a script's argument a method cannot take
  kScriptHostFailed = 2,       // the host's own failures: no bundle, no module, a script that threw
};
namespace scriptHostError {
foundation::Error badArgument(std::string message);
foundation::Error failed(std::string message);
}  // namespace scriptHostError
// Rejection codes of the script host itself (a module's own codes are its business).
inline constexpr const char* kInvalidArgumentCode = "INVALID_ARGUMENT";
inline constexpr const char* kUnsettledCode = "PROMISE_NOT_SETTLED";

// The platform seams every module may use; created at the edge of the process (or by a test).
// What a module needs beyond them (the widget center of a host app) its factory captures, from
// the app's composition root.
struct ModuleServices {
  foundation::LogSink& log;
  foundation::SuiteOpener& userDefaults;
};

struct Rejection {
  std::string code;
  std::string message;
  std::optional<foundation::Error> error;  // the underlying error, when there is one
};

// Where a settlement goes: a script promise in production, a recorder in tests.
class PromiseSettler {
 public:
  virtual ~PromiseSettler() = default;
  virtual void resolve(foundation::Json value) = 0;
  virtual void reject(Rejection rejection) = 0;
};

// Settles one promise, once; later calls are ignored. A Resolver destroyed unsettled rejects
// with kUnsettledCode, so a script never waits forever for a method that forgot its promise.
class Resolver {
 public:
  // `operation` names the call ("WidgetDataManager.saveUid") in the unsettled rejection.
  Resolver(std::unique_ptr<PromiseSettler> settler, std::string operation);
  Resolver(Resolver&& other) noexcept = default;
  Resolver& operator=(Resolver&& other) noexcept;
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;
  ~Resolver();

  void resolve(foundation::Json value);
  void reject(std::string code, std::string message,
              std::optional<foundation::Error> error = std::nullopt);
  bool settled() const { return settler_ == nullptr; }

 private:
  void rejectUnsettled();
  std::unique_ptr<PromiseSettler> settler_;
  std::string operation_;
};

using StringDictionary = std::map<std::string, std::string>;

// The script values of one call, converted on request. A conversion that does not fit is an
// Error that says which argument and what it got; nothing throws.
class Arguments {
 public:
  virtual ~Arguments() = default;
  virtual size_t count() const = 0;
  // A string; an absent argument (undefined or null) counts as "".
  virtual foundation::Result<std::string> string(size_t index) const = 0;
  // A number that is exactly a signed 64-bit integer.
  virtual foundation::Result<int64_t> int64(size_t index) const = 0;
  // Any number, NaN and the infinities included.
  virtual foundation::Result<double> number(size_t index) const = 0;
  // A plain object whose every value is a string.
  virtual foundation::Result<StringDictionary> stringDictionary(size_t index) const = 0;
  // A plain object of JSON-representable values.
  virtual foundation::Result<foundation::Json> dictionary(size_t index) const = 0;
};

class NativeModule {
 public:
  virtual ~NativeModule() = default;
};

struct ModuleMethod {
  std::string name;  // the script name
  size_t arity;      // script arguments, resolve/reject not counted
  std::function<void(NativeModule&, const Arguments&, Resolver)> invoke;
  // A call with more arguments than `arity` is refused with kInvalidArgumentCode; a method
  // that must never reject ignores the extra arguments instead, as a script function would.
  bool ignoresExtraArguments = false;
};

struct ModuleDescriptor {
  std::string className;
  std::string moduleName;  // empty: the script finds the module under its class name
  bool requiresMainQueueSetup = false;
  std::function<std::unique_ptr<NativeModule>(const ModuleServices&)> create;
  std::vector<ModuleMethod> methods;

  const std::string& exportedName() const { return moduleName.empty() ? className : moduleName; }
};

class ModuleRegistry {
 public:
  // The registry that static registrations fill.
  static ModuleRegistry& global();

  void add(ModuleDescriptor descriptor);
  const ModuleDescriptor* find(std::string_view exportedName) const;
  const std::vector<ModuleDescriptor>& modules() const { return modules_; }

 private:
  std::vector<ModuleDescriptor> modules_;
};

struct ModuleRegistration {
  explicit ModuleRegistration(ModuleDescriptor descriptor) {
    ModuleRegistry::global().add(std::move(descriptor));
  }
};

// ---- typed methods: conversion of each argument by its C++ type ----

template <typename T>
struct ArgumentConverter;
template <>
struct ArgumentConverter<std::string> {
  static foundation::Result<std::string> convert(const Arguments& a, size_t i) {
    return a.string(i);
  }
};
template <>
struct ArgumentConverter<int64_t> {
  static foundation::Result<int64_t> convert(const Arguments& a, size_t i) { return a.int64(i); }
};
template <>
struct ArgumentConverter<double> {
  static foundation::Result<double> convert(const Arguments& a, size_t i) { return a.number(i); }
};
template <>
struct ArgumentConverter<StringDictionary> {
  static foundation::Result<StringDictionary> convert(const Arguments& a, size_t i) {
    return a.stringDictionary(i);
  }
};
template <>
struct ArgumentConverter<foundation::Json> {
  static foundation::Result<foundation::Json> convert(const Arguments& a, size_t i);
};

// The rejection for an argument that did not convert.
void rejectInvalidArgument(Resolver& resolver, std::string_view operation,
                           const foundation::Error& error);

namespace internal {
template <typename T>
struct MemberTraits;
template <typename M, typename... P>
struct MemberTraits<void (M::*)(P...)> {
  using Module = M;
  using Params = std::tuple<std::decay_t<P>...>;
  static constexpr size_t kCount = sizeof...(P);
};

template <auto Method, typename Traits, size_t... I>
void invokeConverted(NativeModule& module, const Arguments& args, Resolver resolver,
                     const std::string& operation, std::index_sequence<I...>) {
  using Params = typename Traits::Params;
  std::tuple<std::optional<std::tuple_element_t<I, Params>>...> values;
  bool ok = true;
  auto convertOne = [&](auto index) {
    constexpr size_t i = decltype(index)::value;
    if (!ok) return;
    using T = std::tuple_element_t<i, Params>;
    auto converted = ArgumentConverter<T>::convert(args, i);
    if (!converted.ok()) {
      ok = false;
      rejectInvalidArgument(resolver, operation, converted.error());
      return;
    }
    std::get<i>(values).emplace(std::move(converted).value());
  };
  (convertOne(std::integral_constant<size_t, I>{}), ...);
  (void)convertOne;  // unused by methods without arguments
  if (!ok) return;
  auto& self = static_cast<typename Traits::Module&>(module);
  (self.*Method)(std::move(*std::get<I>(values))..., std::move(resolver));
}
}  // namespace internal

// A method table entry whose arguments are converted by the parameter types of `Method`,
// which must end with a Resolver: void M::op(std::string uid, Resolver resolver).
template <auto Method>
ModuleMethod promiseMethod(std::string scriptName, std::string className,
                           bool ignoresExtraArguments = false) {
  using Traits = internal::MemberTraits<decltype(Method)>;
  static_assert(Traits::kCount >= 1, "a promise method ends with a Resolver");
  static_assert(
      std::is_same_v<std::tuple_element_t<Traits::kCount - 1, typename Traits::Params>, Resolver>,
      "a promise method ends with a Resolver");
  constexpr size_t kArity = Traits::kCount - 1;
  std::string operation = className + "." + scriptName;
  return ModuleMethod{std::move(scriptName), kArity,
                      [operation](NativeModule& module, const Arguments& args, Resolver resolver) {
                        internal::invokeConverted<Method, Traits>(
                            module, args, std::move(resolver), operation,
                            std::make_index_sequence<kArity>{});
                      },
                      ignoresExtraArguments};
}

}  // namespace scripthost
