#include "widget_extension.h"

#include <unistd.h>

#include <fstream>

#include "device/device_environment.h"
#include "foundation/json.h"
#include "widgetkit/extension_channel.h"

namespace timelineservice {

ExtensionRun ProcessExtension::run(foundation::Date at,
                                   const std::vector<foundation::Json>& requests) {
  ExtensionRun run;
  const auto started = std::chrono::steady_clock::now();
  const std::string logPath =
      options_.scratchDir + "/extension-" + std::to_string(::getpid()) + ".out";
  widgetkit::ExtensionLaunch launch{
      .executable = options_.executable,
      .deadline = options_.deadline,
      // The run happens at its moment of the device's time, whatever the device's clock does.
      .environment = {std::string(device::kEnvNow) + "=" + foundation::iso8601(at),
                      device::kEnvClock},
      .stdoutPath = logPath,
      .memoryLimitKiB = options_.memoryLimitKiB,
  };
  auto process = widgetkit::ExtensionProcess::launch(launch);
  if (!process) {
    run.failure = "cannot start the widget extension " + options_.executable + ": " +
                  process.error().localizedDescription;
    return run;
  }
  for (const auto& request : requests) {
    auto reply = (*process)->request(request);
    if (!reply) {
      run.failure = "the widget extension " + (*process)->exit()->description();
      break;
    }
    run.replies.push_back(std::move(reply).value());
  }
  const widgetkit::ProcessExit& exit = (*process)->finish();
  if (!run.failure && !exit.clean()) {
    run.failure = "the widget extension answered, then " + exit.description();
  }
  run.peakDirtyKiB = exit.peakDirtyKiB;
  run.peakResidentKiB = exit.maxRssKiB;
  run.overMemoryLimit = exit.overMemoryLimit;
  run.durationMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  std::ifstream printed(logPath, std::ios::binary);
  for (std::string line; std::getline(printed, line);) {
    if (options_.echo) options_.echo->writeLine(line);
    run.log.push_back(std::move(line));
  }
  ::unlink(logPath.c_str());
  return run;
}

}  // namespace timelineservice
