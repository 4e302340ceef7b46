// `simdevice transfers [--run]`: the background transfers of the device, pending and finished,
// one a line (task, session, state, method and URL, result); --out writes
// {"transfers": [RECORD...]}. With --run the pending ones are performed and their events
// delivered to the extension, relaunched for them; its log lines come first, then one line per
// performed transfer. Listings never show a header's value (a secret travels as a reference
// to the extension's setting).
#include <iostream>

#include "commands.h"
#include "extension_service.h"
#include "foundation/json.h"
#include "transfer_service/device_transfer_service.h"

namespace simdevice {
namespace {

int runTransfers(Device& device, bool perform) {
  auto transfers = transferService(device.layout());
  foundation::Json listed = foundation::Json::array();
  if (perform) {
    auto run = transfers.performPending(deliverToExtension);
    if (!run) throw CommandError{run.error().localizedDescription};
    for (const auto& record : run->performed) {
      std::cout << transfers::describe(record) << "\n";
      listed.push_back(urlsession::toJson(record));
    }
    device.writeResult(foundation::Json{{"transfers", listed}});
    return reportTransferFailures(*run);
  }
  auto records = transfers.list();
  if (!records) throw CommandError{records.error().localizedDescription};
  for (const auto& record : *records) {
    std::cout << transfers::describe(record) << "\n";
    listed.push_back(urlsession::toJson(record));
  }
  device.writeResult(foundation::Json{{"transfers", listed}});
  return 0;
}

}  // namespace

void addTransfersCommands(Command& app, Device& device) {
  auto perform = std::make_shared<bool>(false);
  auto cmd = app.subcommand("transfers", "background transfers, pending and finished");
  cmd.flag("--run", *perform, "perform the pending ones and deliver their events");
  cmd.callback([&device, perform] {
    device.run(
        [&] {
          if (*perform) device.refuseWhileOwned("transfers --run");
          return runTransfers(device, *perform);
        },
        Device::Settle::kNo);
  });
}

}  // namespace simdevice
