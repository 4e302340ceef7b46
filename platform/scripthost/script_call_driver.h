// Calls a native module's method the way a script would, with arguments written as script
// expressions: the driver behind the device's `app call`, benchmarks and tests. Not part of the
// production bridge, which never evaluates outside text as script. Main queue's thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/json_fwd.h"
#include "scripthost/bridge.h"

namespace scripthost {

// What the device's "call" request names: {"module": M, "method": N, "args": [EXPRESSION...]}.
struct ScriptCall {
  std::string module;
  std::string method;
  std::vector<std::string> argumentExpressions;

  // An Error saying which member is missing or of the wrong type.
  static foundation::Result<ScriptCall> fromDeviceRequest(const foundation::Json& request);
};

class ScriptCallDriver {
 public:
  explicit ScriptCallDriver(Bridge& bridge) : bridge_(bridge) {}

  // Evaluates each argument expression on the script side, calls
  // NativeModules[module][method](...) and reports, once its promise settles,
  // {"resolved": V} or {"rejected": {"code", "message", "error"}}. An Error when the module or
  // method does not exist, or an argument does not evaluate.
  void callModuleMethod(const std::string& module, const std::string& method,
                        const std::vector<std::string>& argumentExpressions,
                        std::function<void(foundation::Result<foundation::Json>)> done);

 private:
  Bridge& bridge_;
};

}  // namespace scripthost
