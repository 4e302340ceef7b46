// `simdevice reloads [--drain]`: the reload requests that the host app and the widget
// extension left in the device's journal, oldest first, one a line ("all" or "kind KIND").
// --drain also empties the journal; --out writes {"reloads": [LINE, ...]}.
#include <iostream>

#include "commands.h"
#include "foundation/json.h"
#include "widgetkit/widget_center.h"

namespace simdevice {
namespace {}  // namespace

void addReloadsCommands(Command& app, Device& device) {
  auto drain = std::make_shared<bool>(false);
  auto cmd = app.subcommand("reloads", "pending widget reload requests, oldest first");
  cmd.flag("--drain", *drain, "also empty the journal");
  cmd.callback([&device, drain] {
    device.run([&] {
      if (*drain) device.refuseWhileOwned("reloads --drain");
      const std::string journal = device.layout().reloadJournal();
      auto requests =
          *drain ? widgetkit::drainReloadJournal(journal) : widgetkit::readReloadJournal(journal);
      foundation::Json lines = foundation::Json::array();
      for (const auto& r : requests) {
        std::cout << r.journalLine() << "\n";
        lines.push_back(r.journalLine());
      }
      device.writeResult(foundation::Json{{"reloads", lines}});
      return 0;
    }, Device::Settle::kNo);
  });
}
}  // namespace simdevice
