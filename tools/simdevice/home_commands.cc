// `simdevice home [--place KIND[:small|medium] ...] [--remove KIND ...] [--move KIND --to N]
// [--budget N]`: the home screen. Without changes it only reads what the device last left
// (no widget runs); with changes it catches the timeline service up to the device clock,
// applies them, and prints one line per placed widget (what it shows, its next refresh, its
// budget, its last run and why it shows an older entry when it does); --out writes
// {"now", "widgets": [{"kind", "family", "entry", "policy", "nextRefresh", "budget", "lastRun",
// ...}]}. The first look at a device places every widget of the extension unless --place says
// which.
#include <iostream>

#include "commands.h"
#include "foundation/json.h"
#include "home_service.h"
#include "widgetkit/widget_family.h"

namespace simdevice {
namespace {

struct HomeOptions {
  std::vector<std::string> place;
  std::vector<std::string> remove;
  std::string move;
  int to = 0;
  int budget = 0;
};

// "KIND" or "KIND:medium" to the kind and the family the extension names.
std::pair<std::string, std::string> placement(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return {text, ""};
  auto family = widgetkit::parseFamily(text.substr(colon + 1));
  if (!family) {
    throw CommandError{"--place: expected KIND or KIND:small|medium, got " + text, 2};
  }
  return {text.substr(0, colon), std::string(widgetkit::familyName(*family))};
}

int runHome(Device& device, const HomeOptions& o) {
  if (o.budget < 0) throw CommandError{"--budget: expected a number of reloads per day", 2};
  if (!o.move.empty() && o.to < 1) throw CommandError{"--move needs --to N (from 1)", 2};
  std::vector<std::pair<std::string, std::string>> places;
  for (const auto& p : o.place) places.push_back(placement(p));

  if (!places.empty() || !o.remove.empty() || !o.move.empty() || o.budget > 0) {
    device.refuseWhileOwned("home --place, --remove, --move or --budget");
  }
  HomeService home(device);
  const foundation::Date now = device.clock().now();
  const bool changes = !places.empty() || !o.remove.empty() || !o.move.empty() || o.budget > 0 ||
                       home->settingsChanged();
  // Looking is only looking: the home screen as the device last left it. A device never looked
  // at places its widgets first, and changes (the command's, or new device settings such as
  // another --locale) run what they change.
  if (device.owner() && (changes || !home->initialized())) {
    device.refuseWhileOwned("home with other device settings");
  }
  if (!changes && home->initialized()) device.onlyRead();
  if (changes || !home->initialized()) home->catchUp(now, /*placeDefaults=*/places.empty());
  if (o.budget > 0) home->setBudgetLimit(o.budget);
  for (const auto& kind : o.remove) {
    if (!home->remove(kind)) throw CommandError{"--remove: no " + kind + " on the home screen"};
  }
  for (const auto& [kind, family] : places) {
    if (auto problem = home->place(kind, family, home->widgets().size(), now)) {
      home.close();
      throw CommandError{"--place: " + *problem, 2};
    }
  }
  if (!o.move.empty() && !home->move(o.move, static_cast<size_t>(o.to - 1))) {
    home.close();
    throw CommandError{"--move: no " + o.move + " on the home screen"};
  }
  home.close();
  std::cout << "home screen at " << foundation::iso8601(now) << "\n";
  for (const auto& line : home->describe(now)) std::cout << line << "\n";
  // The extension process that answered last, as the device keeps it (or ended it).
  const foundation::Json processes = home->extensionProcesses();
  if (!processes.empty()) {
    const foundation::Json& last = processes.back();
    std::cout << "extension process " << last.value("id", 0) << " (of " << processes.size()
              << " listed): started " << last.value("startedAt", "") << ", "
              << last.value("requests", 0) << " requests, "
              << (last.value("running", false)
                      ? std::string("running")
                      : "ended: " + last.value("endedBecause", std::string()))
              << "\n";
  }
  device.writeResult(home->toJson(now));
  return 0;
}

}  // namespace

void addHomeCommands(Command& app, Device& device) {
  auto o = std::make_shared<HomeOptions>();
  auto cmd = app.subcommand("home", "the home screen: placed widgets and what they show");
  cmd.option("--place", o->place, "place a widget (KIND or KIND:small|medium)")
      .valueName("KIND[:FAMILY]");
  cmd.option("--remove", o->remove, "remove the first widget of KIND").valueName("KIND");
  cmd.option("--move", o->move, "move the first widget of KIND (with --to)").valueName("KIND");
  cmd.option("--to", o->to, "the position to move to, from 1").valueName("N");
  cmd.option("--budget", o->budget, "reloads per widget per 24 hours (default 50)").valueName("N");
  cmd.callback([&device, o] { device.run([&] { return runHome(device, *o); }); });
}
}  // namespace simdevice
