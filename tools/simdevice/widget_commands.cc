// `simdevice widget list | placeholder | snapshot | timeline | render`: the timeline service
// asking the widget extension, run as its own process, for its widgets, their entries and
// pictures of them.
//
// Results: `list` prints one line per widget (kind, configuration type, families, display
// name and description in the device's language, tab-separated; --out also has the keys); the entry
// commands write {"kind", "entry"} or
// {"kind", "entries", "policy"} to --out, or print it on standard output after the log lines
// when no --out is given. A bad kind or family changes nothing and exits 2. When the extension
// fails (its provider broke the completion contract, it crashed, or it overran its deadline)
// the widget keeps its placeholder, as on the phone: the placeholder, taken from a fresh
// extension process, is the result (with an "error" member saying what failed) and the
// command exits 1 with the failure on standard error.
//
// `render` has the extension draw one entry (entry 0 of a fresh timeline unless told otherwise)
// to a PNG, and the layout dump to a JSON file when asked. The command line is checked in full
// before the extension starts; a bad one exits 2, a path that cannot be written exits 1, and in
// either case no file is written. The result ({"kind", "entry", "png", ...}) goes to --out.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

#include "commands.h"
#include "device/device_profile.h"
#include "device_runtime/product_preview.h"
#include "extension_service.h"
#include "foundation/json.h"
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

// The family of a --family option as the extension names it.
std::string familyOption(const std::string& text) {
  auto family = widgetkit::parseFamily(text);
  if (!family) throw CommandError{"--family: expected small or medium, got " + text, 2};
  return std::string(widgetkit::familyName(*family));
}

int runEntryCommand(Device& device, const std::string& op, const std::string& kind,
                    const std::string& familyText) {
  Json request{{"op", op}, {"kind", kind}};
  if (!familyText.empty()) request["family"] = familyOption(familyText);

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
              << "\t" << w.value("localizedDisplayName", "") << "\t"
              << w.value("localizedDescription", "") << "\n";
  }
  device.writeResult(Json{{"widgets", widgets}});
  return 0;
}

struct RenderCommandLine {
  std::string kind;
  bool placeholder = false;
  bool snapshot = false;
  std::string entry;
  std::string family;
  std::string width;
  std::string height;
  std::string scale;
  std::string png;
  std::string layout;
};

// A length in points: a finite number above zero.
double positiveLength(const std::string& option, const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const double value = text.empty() ? 0 : std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(value) || value <= 0) {
    throw CommandError{option + ": expected a positive number of points, got \"" + text + "\"", 2};
  }
  return value;
}

int drawingScale(const std::string& text) {
  char* end = nullptr;
  const double value = text.empty() ? 0 : std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(value == 1 || value == 2 || value == 3)) {
    throw CommandError{"--scale: expected 1, 2 or 3, got \"" + text + "\"", 2};
  }
  return static_cast<int>(value);
}

int64_t entryIndex(const std::string& text) {
  int64_t value = -1;
  const char* last = text.data() + text.size();
  auto [end, error] = std::from_chars(text.data(), last, value);
  if (text.empty() || error != std::errc() || end != last || value < 0) {
    throw CommandError{"--entry: expected an entry number (0 for the first), got \"" + text + "\"",
                       2};
  }
  return value;
}

// The absolute path of an output file, once it is sure that the file can be put there.
std::string writablePath(const std::string& option, const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec || absolute.filename().empty()) {
    throw CommandError{option + ": not a file path: " + path, 2};
  }
  if (fs::is_directory(absolute, ec)) throw CommandError{option + ": " + path + " is a folder", 2};
  const fs::path folder = absolute.parent_path();
  if (!fs::is_directory(folder, ec)) {
    throw CommandError{option + ": cannot write " + path + ": no folder " + folder.string()};
  }
  // The picture is made beside its destination and renamed into place.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    throw CommandError{option + ": cannot write " + path + ": " +
                       foundation::errnoDescription(errno)};
  }
  return absolute.string();
}

// The extension's render request for a command line, or a CommandError for a bad one.
Json renderRequest(const RenderCommandLine& c, const Device& device) {
  Json request{{"op", "render"}, {"kind", c.kind}};
  if (int(c.placeholder) + int(c.snapshot) + int(!c.entry.empty()) > 1) {
    throw CommandError{"widget render: --placeholder, --snapshot and --entry exclude each other",
                       2};
  }
  if (c.placeholder) {
    request["entry"] = "placeholder";
  } else if (c.snapshot) {
    request["entry"] = "snapshot";
  } else {
    request["entry"] = c.entry.empty() ? 0 : entryIndex(c.entry);
  }
  if (!c.family.empty()) request["family"] = familyOption(c.family);
  if (c.width.empty() != c.height.empty()) {
    throw CommandError{"widget render: --width and --height go together", 2};
  }
  if (!c.width.empty()) {
    request["width"] = positiveLength("--width", c.width);
    request["height"] = positiveLength("--height", c.height);
  }
  // Booting the device has refused unknown models.
  const auto profile = device::deviceProfileNamed(device.environment().deviceProfile);
  request["scale"] = c.scale.empty() ? profile.value_or(device::defaultDeviceProfile()).scale
                                     : drawingScale(c.scale);
  if (c.png.empty()) throw CommandError{"widget render: --png FILE is required", 2};
  request["png"] = writablePath("--png", c.png);
  if (!c.layout.empty()) {
    request["layout"] = writablePath("--layout", c.layout);
    if (request["layout"] == request["png"]) {
      throw CommandError{"widget render: --png and --layout name the same file", 2};
    }
  }
  return request;
}

int runRender(Device& device, const RenderCommandLine& commandLine) {
  Json request = renderRequest(commandLine, device);
  Answer answer = ask(request);
  if (!answer.reply) {
    throw CommandError{"widget render " + commandLine.kind + ": " + answer.failure,
                       answer.exitStatus};
  }
  Json result = *answer.reply;
  result.erase("ok");
  result["kind"] = commandLine.kind;
  device.writeResult(result);
  return 0;
}

}  // namespace

Command widgetCommandGroup(Command& app) {
  if (auto found = app.findSubcommand("widget")) return *found;
  Command widget = app.subcommand("widget", "the widget timeline service");
  widget.requireSubcommands(1);
  return widget;
}

void addWidgetCommands(Command& app, Device& device) {
  Command widget = widgetCommandGroup(app);

  auto list = widget.subcommand("list", "the widgets of the extension, in bundle order");
  list.callback([&device] { device.run([&] { return runList(device); }); });

  struct EntryOptions {
    std::string kind;
    std::string family;
  };
  const std::string kindHelp =
      "widget kind, such as " + std::string(preview::productPreview().examples.kind);
  for (const char* op : {"placeholder", "snapshot", "timeline"}) {
    auto options = std::make_shared<EntryOptions>();
    auto cmd = widget.subcommand(op, std::string("ask the widget's provider for its ") + op);
    cmd.option("KIND", options->kind, kindHelp).required();
    cmd.option("--family", options->family, "small or medium (default: the widget's first)");
    std::string name = op;
    cmd.callback([&device, options, name] {
      device.run([&] { return runEntryCommand(device, name, options->kind, options->family); });
    });
  }

  auto render = std::make_shared<RenderCommandLine>();
  auto cmd = widget.subcommand("render", "draw one of the widget's entries to a PNG");
  cmd.option("KIND", render->kind, kindHelp).required();
  cmd.flag("--placeholder", render->placeholder, "draw the placeholder");
  cmd.flag("--snapshot", render->snapshot, "draw the snapshot");
  cmd.option("--entry", render->entry, "draw entry N of a fresh timeline (default: 0)")
      .valueName("N");
  cmd.option("--family", render->family, "small or medium (default: the widget's first)");
  cmd.option("--width", render->width, "width in points (default: the family's size)")
      .valueName("W");
  cmd.option("--height", render->height, "height in points (default: the family's size)")
      .valueName("H");
  cmd.option("--scale", render->scale, "1, 2 or 3 pixels per point (default: the device's)")
      .valueName("S");
  cmd.option("--png", render->png, "the picture to write").valueName("FILE");
  cmd.option("--layout", render->layout, "also write the layout dump as JSON").valueName("FILE");
  cmd.callback([&device, render] { device.run([&] { return runRender(device, *render); }); });
}
}  // namespace simdevice
