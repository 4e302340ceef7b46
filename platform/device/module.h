// Shared objects beside the executables that a process loads only once it needs them (drawing,
// the transfer service's HTTP client, the live page's server), so that starting a process that
// never uses them maps and relocates none of their libraries.
#pragma once

#include <string>

#include "foundation/error.h"

namespace device {

// The exported function `symbol` of the module `fileName` shipped with the executable
// (shippedPath: beside it, or in the install's folder of programs), or why it cannot be had:
// an error in `domain`, code 2, that names the module as `what`. A loaded module stays loaded
// for the process's life.
foundation::Result<void*> moduleEntry(const std::string& fileName, const char* symbol,
                                      const std::string& domain, const std::string& what);

}  // namespace device
