// Stand-in for the app-services SDK that the host app configures at launch. It only logs the
// call under "[AppServices] " so that the launch order can be seen and tested. Main queue.
#pragma once

#include "foundation/log.h"

namespace calmora::sdk {

class AppServices {
 public:
  explicit AppServices(foundation::LogSink& log) : log_(log) {}
  // The SDK's one-call default configuration.
  void configure() { log_.writeLine("[AppServices] configure (default configuration)"); }

 private:
  foundation::LogSink& log_;
};

}  // namespace calmora::sdk
