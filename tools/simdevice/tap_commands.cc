// `simdevice tap KIND X Y` (points within the widget) or `tap KIND --link N` (the N-th link of
// the shown entry, from 1: its Links in layout order, then the widget URL): opens the link
// there in the host app, launched for it, which hands it to the script; where no link is set,
// nothing happens, as on the phone. Runs the timeline service first, so the tap lands on what
// the widget shows now. Prints the link opened; --out writes {"kind", "link": URL or null}.
#include <cmath>
#include <iostream>

#include "app_session.h"
#include "commands.h"
#include "foundation/json.h"
#include "home_service.h"

namespace simdevice {
namespace {

using foundation::Json;

struct TapOptions {
  std::string kind;
  std::vector<double> point;
  int link = 0;
};

int runTap(Device& device, const TapOptions& o) {
  if (o.link == 0 && o.point.size() != 2) {
    throw CommandError{"tap: give X Y (points within the widget) or --link N", 2};
  }
  if (o.link != 0 && !o.point.empty())
    throw CommandError{"tap: X Y and --link exclude each other", 2};
  if (o.link < 0) throw CommandError{"tap: --link counts from 1", 2};
  HomeService home(device);
  const foundation::Date now = device.clock().now();
  home->catchUp(now);
  saveHome(*home);
  const auto url = tapLink(*home, o.kind, now, o.point, o.link);
  if (!url) {
    std::cout << "tap " << o.kind << ": no link there; nothing happens\n";
    device.writeResult(Json{{"kind", o.kind}, {"link", nullptr}});
    return 0;
  }
  std::cout << "tap " << o.kind << ": opening " << *url << "\n";
  std::cout.flush();
  AppSession app(device, *url);
  app.awaitLoadedAndIdle();
  app.finish();
  device.writeResult(Json{{"kind", o.kind}, {"link", *url}});
  return 0;
}

}  // namespace

void addTapCommands(Command& app, Device& device) {
  auto o = std::make_shared<TapOptions>();
  auto cmd = app.subcommand("tap", "tap a placed widget: open the link there in the app");
  cmd.option("KIND", o->kind, "the widget kind").required();
  cmd.option("POINT", o->point, "X Y in points within the widget").expected(0, 2);
  cmd.option("--link", o->link, "open the N-th link of the widget (from 1)").valueName("N");
  cmd.callback([&device, o] { device.run([&] { return runTap(device, *o); }); });
}
}  // namespace simdevice
