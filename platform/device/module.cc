/*
 * Opens a shipped shared object by name and looks up one exported symbol, turning either failure
 * into a code 2 error.
 */
#include "device/module.h"

#include <dlfcn.h>

#include "device/device_environment.h"

namespace device {

foundation::Result<void*> moduleEntry(const std::string& fileName, const char* symbol,
                                      const std::string& domain, const std::string& what) {
  const std::string path = shippedPath(fileName);
  // RTLD_NOW resolves every symbol at load, so a missing dependency fails here; RTLD_LOCAL keeps
  // the module's symbols out of global lookup.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    return foundation::Error{domain, 2, std::string("cannot load ") + what + ": " + ::dlerror()};
  }
  void* entry = ::dlsym(module, symbol);
  if (!entry) return foundation::Error{domain, 2, path + " has no " + symbol};
  return entry;
}

}  // namespace device
