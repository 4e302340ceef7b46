// `simdevice widget list | placeholder | snapshot | timeline`: the timeline service asking the
// widget extension, run as its own process, for its widgets and their entries.
//
// Results: `list` prints one line per widget (kind, configuration type, families, display
// name key, description key, tab-separated); the entry commands write {"kind", "entry"} or
// {"kind", "entries", "policy"} to --out, or print it on standard output after the log lines
// when no --out is given. A bad kind or family changes nothing and exits 2. When the extension
// fails (its provider broke the completion contract, it crashed, or it overran its deadline)
// the widget keeps its placeholder, as on the phone: the placeholder, taken from a fresh
// extension process, is the result (with an "error" member saying what failed) and the
// command exits 1 with the failure on standard error.
#include <iostream>
#include <optional>

#include "command_registry.h"
#include "extension_service.h"
#include "widgetkit/widget_family.h"

namespace simdevice {
namespace {

using foundation::Json;

void emit(Device& device, const Json& result) {
  if (device.options.out.empty()) {
    std::cout << result.dump(2) << "\n";
  } else {
    device.writeResult(result);
  }
}

// An answer of the extension, or the error to report; exit status 2 for what the user got
// wrong (unknown kind, unsupported family), else 1.
struct Answer {
  std::optional<Json> reply;
  std::string failure;
  int exitStatus = 1;
};

Answer ask(const Json& request) {
  ExtensionRun run = runExtension({request});
  Answer answer;
  if (run.replies.empty()) {
    answer.failure = run.failure.value_or("the widget extension " + run.exit.description());
    return answer;
  }
  const Json& reply = run.replies.front();
  if (!run.exit.clean()) {
    std::cerr << "simdevice: the widget extension answered, then " << run.exit.description()
              << "\n";
  }
  if (reply.value("ok", false)) {
    answer.reply = reply;
    return answer;
  }
  Json error = reply.value("error", Json::object());
  std::string code = error.value("code", "");
  answer.failure = error.value("message", "the widget extension refused the request");
  if (code == widgetkit::kErrorUnknownKind || code == widgetkit::kErrorUnsupportedFamily ||
      code == widgetkit::kErrorBadRequest) {
    answer.exitStatus = 2;
  }
  return answer;
}

int runEntryCommand(Device& device, const std::string& op, const std::string& kind,
                    const std::string& familyText) {
  Json request{{"op", op}, {"kind", kind}};
  if (!familyText.empty()) {
    auto family = widgetkit::parseFamily(familyText);
    if (!family) {
      throw CommandError{"--family: expected small or medium, got " + familyText, 2};
    }
    request["family"] = widgetkit::familyName(*family);
  }

  Answer answer = ask(request);
  if (answer.reply) {
    Json result{{"kind", kind}};
    if (op == "timeline") {
      result["entries"] = (*answer.reply)["entries"];
      result["policy"] = (*answer.reply)["policy"];
    } else {
      result["entry"] = (*answer.reply)["entry"];
    }
    emit(device, result);
    return 0;
  }
  if (answer.exitStatus == 2 || op == "placeholder") {
    throw CommandError{"widget " + op + " " + kind + ": " + answer.failure, answer.exitStatus};
  }

  // The widget keeps its placeholder.
  Json placeholderRequest = request;
  placeholderRequest["op"] = "placeholder";
  Answer placeholder = ask(placeholderRequest);
  if (!placeholder.reply) {
    throw CommandError{"widget " + op + " " + kind + ": " + answer.failure +
                       "; no placeholder either: " + placeholder.failure};
  }
  Json result{{"kind", kind}};
  Json entry = (*placeholder.reply)["entry"];
  if (op == "timeline") {
    result["entries"] = Json::array({entry});
    result["policy"] = Json{{"type", "never"}};
  } else {
    result["entry"] = entry;
  }
  result["error"] = answer.failure;
  emit(device, result);
  std::cerr << "simdevice: widget " << op << " " << kind << ": " << answer.failure
            << "; the widget keeps its placeholder\n";
  return 1;
}

int runList(Device& device) {
  Answer answer = ask(Json{{"op", "list"}});
  if (!answer.reply) throw CommandError{"widget list: " + answer.failure, answer.exitStatus};
  Json widgets = (*answer.reply)["widgets"];
  for (const Json& w : widgets) {
    std::string families;
    for (const Json& f : w["families"]) {
      families += (families.empty() ? "" : ",") + f.get<std::string>();
    }
    std::cout << w.value("kind", "") << "\t" << w.value("configuration", "") << "\t" << families
              << "\t" << w.value("configurationDisplayName", "") << "\t"
              << w.value("description", "") << "\n";
  }
  device.writeResult(Json{{"widgets", widgets}});
  return 0;
}

void install(CLI::App& app, Device& device) {
  CLI::App* widget = widgetCommandGroup(app);

  auto* list = widget->add_subcommand("list", "the widgets of the extension, in bundle order");
  list->callback([&device] { device.run([&] { return runList(device); }); });

  struct EntryOptions {
    std::string kind;
    std::string family;
  };
  for (const char* op : {"placeholder", "snapshot", "timeline"}) {
    auto options = std::make_shared<EntryOptions>();
    auto* cmd = widget->add_subcommand(op, std::string("ask the widget's provider for its ") + op);
    cmd->add_option("KIND", options->kind, "widget kind, such as StreakWidget")->required();
    cmd->add_option("--family", options->family, "small or medium (default: the widget's first)");
    std::string name = op;
    cmd->callback([&device, options, name] {
      device.run([&] { return runEntryCommand(device, name, options->kind, options->family); });
    });
  }
}

SIMDEVICE_COMMANDS(install);

}  // namespace
}  // namespace simdevice
