/*
 * Implements promise settlement, the module registry and the host's error helpers. A Resolver
 * moves its settler into a local before calling it, so each settler runs at most once, and a
 * moved-from or settled Resolver does nothing. An unsettled Resolver rejects when it is
 * overwritten or destroyed. The registry is a list searched by exported name.
 */
#include "scripthost/native_module.h"

#include "foundation/json.h"

namespace scripthost {

foundation::Result<foundation::Json> ArgumentConverter<foundation::Json>::convert(
    const Arguments& a, size_t i) {
  return a.dictionary(i);
}

Resolver::Resolver(std::unique_ptr<PromiseSettler> settler, std::string operation)
    : settler_(std::move(settler)), operation_(std::move(operation)) {}

Resolver& Resolver::operator=(Resolver&& other) noexcept {
  if (this != &other) {
    // Before taking over another promise, this Resolver rejects its own unsettled one, so
    // assigning over a live Resolver never leaves a script waiting.
    rejectUnsettled();
    settler_ = std::move(other.settler_);
    operation_ = std::move(other.operation_);
  }
  return *this;
}

Resolver::~Resolver() { rejectUnsettled(); }

void Resolver::rejectUnsettled() {
  if (!settler_) return;
  reject(kUnsettledCode, operation_ + " finished without settling its promise");
}

void Resolver::resolve(foundation::Json value) {
  if (!settler_) return;
  // Moving the settler out first marks the Resolver settled before the call, so a re-entrant
  // resolve or reject from inside the settler is ignored.
  auto settler = std::move(settler_);
  settler->resolve(std::move(value));
}

void Resolver::reject(std::string code, std::string message,
                      std::optional<foundation::Error> error) {
  if (!settler_) return;
  auto settler = std::move(settler_);
  settler->reject(Rejection{std::move(code), std::move(message), std::move(error)});
}

ModuleRegistry& ModuleRegistry::global() {
  static ModuleRegistry registry;
  return registry;
}

void ModuleRegistry::add(ModuleDescriptor descriptor) {
  // A later registration under the same name replaces the earlier one, as the last class
  // loaded wins in the script host on the phone.
  for (auto& existing : modules_) {
    // Matching is by exportedName, so a module with moduleName "X" replaces one whose class is
    // named "X" and has no moduleName.
    if (existing.exportedName() == descriptor.exportedName()) {
      existing = std::move(descriptor);
      return;
    }
  }
  modules_.push_back(std::move(descriptor));
}

const ModuleDescriptor* ModuleRegistry::find(std::string_view exportedName) const {
  for (const auto& module : modules_) {
    if (module.exportedName() == exportedName) return &module;
  }
  return nullptr;
}

void rejectInvalidArgument(Resolver& resolver, std::string_view operation,
                           const foundation::Error& error) {
  resolver.reject(kInvalidArgumentCode, std::string(operation) + ": " + error.localizedDescription);
}

namespace scriptHostError {

foundation::Error badArgument(std::string message) {
  return foundation::Error{kScriptHostErrorDomain, kScriptHostBadArgument, std::move(message)};
}

foundation::Error failed(std::string message) {
  return foundation::Error{kScriptHostErrorDomain, kScriptHostFailed, std::move(message)};
}

}  // namespace scriptHostError

}  // namespace scripthost
