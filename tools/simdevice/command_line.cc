// simdevice's command line over CLI11: the only unit that includes it.
#include "command_line.h"

#include <CLI/CLI.hpp>
#include <iostream>

namespace simdevice {
namespace {

// When the command line names no command that exists at the level it stopped at, says which
// word that was and what the commands there are. False for any other mistake.
bool reportUnknownCommand(CLI::App& cli) {
  // Follows the chosen subcommands down to the deepest one; for "simdevice widget foo", path
  // becomes "simdevice widget".
  CLI::App* level = &cli;
  std::string path = "simdevice";
  while (!level->get_subcommands().empty()) {
    level = level->get_subcommands().front();
    path += " " + level->get_name();
  }
  // An empty filter returns every subcommand of that level; a level with none is a leaf command,
  // whose errors are left to CLI11's own message.
  const auto commands = level->get_subcommands({});
  if (commands.empty()) return false;
  std::string names;
  for (const CLI::App* c : commands) names += (names.empty() ? "" : ", ") + c->get_name();
  std::string word;
  // The first unparsed argument that is not an option is taken as the unknown command's name; if
  // there is none, the command is reported as missing.
  for (const std::string& arg : cli.remaining()) {
    if (!arg.empty() && arg.front() != '-') {
      word = arg;
      break;
    }
  }
  if (word.empty()) {
    std::cerr << path << ": a command is required: " << names << "\n";
  } else {
    std::cerr << path << ": unknown command \"" << word << "\"; the commands are: " << names
              << "\n";
  }
  std::cerr << "Run " << path << " --help for more.\n";
  // True tells parse that the message was printed, so CLI11's own message is skipped and the
  // status is 2.
  return true;
}

// Help whose usage line is given: "Usage: simdevice tap KIND X Y", "   or: ...".
class UsageFormatter final : public CLI::Formatter {
 public:
  explicit UsageFormatter(std::vector<std::string> forms) : forms_(std::move(forms)) {}
  // With forms {"KIND X Y", "KIND --link N"} and name "tap" the text is "Usage: tap KIND X Y\n
  // or: tap KIND --link N\n".
  std::string make_usage(const CLI::App*, std::string name) const override {
    std::string text;
    for (size_t i = 0; i < forms_.size(); ++i) {
      text += (i == 0 ? "Usage: " : "   or: ") + name + " " + forms_[i] + "\n";
    }
    return text;
  }

 private:
  std::vector<std::string> forms_;
};

}  // namespace

Option& Option::valueName(const std::string& name) {
  option_->option_text(name);
  return *this;
}

Option& Option::required() {
  option_->required();
  return *this;
}

Option& Option::expected(int min, int max) {
  option_->expected(min, max);
  return *this;
}

Option& Option::delimiter(char separator) {
  option_->delimiter(separator);
  return *this;
}

Option& Option::showDefault() {
  // The default string is taken from the variable's value at the time of this call, so the
  // variable must hold its start value by then.
  option_->capture_default_str();
  return *this;
}

Option& Option::takeAll() {
  // take_all keeps the values of every use of the option; allow_extra_args(false) stops it from
  // taking arguments past its expected count.
  option_->take_all()->allow_extra_args(false);
  return *this;
}

Command Command::subcommand(const std::string& name, const std::string& description) {
  return Command(app_->add_subcommand(name, description));
}

std::optional<Command> Command::findSubcommand(const std::string& name) const {
  // The names must match exactly; the first matching subcommand is returned.
  auto found = app_->get_subcommands([&](CLI::App* sub) { return sub->get_name() == name; });
  if (found.empty()) return std::nullopt;
  return Command(found.front());
}

Option Command::option(const std::string& name, std::string& value,
                       const std::string& description) {
  return Option(app_->add_option(name, value, description));
}

Option Command::option(const std::string& name, std::optional<std::string>& value,
                       const std::string& description) {
  return Option(app_->add_option(name, value, description));
}

Option Command::option(const std::string& name, std::vector<std::string>& values,
                       const std::string& description) {
  return Option(app_->add_option(name, values, description));
}

Option Command::option(const std::string& name, std::vector<double>& values,
                       const std::string& description) {
  return Option(app_->add_option(name, values, description));
}

Option Command::option(const std::string& name, int& value, const std::string& description) {
  return Option(app_->add_option(name, value, description));
}

Option Command::option(const std::string& name, double& value, const std::string& description) {
  return Option(app_->add_option(name, value, description));
}

Option Command::flag(const std::string& name, bool& value, const std::string& description) {
  return Option(app_->add_flag(name, value, description));
}

Command& Command::footer(const std::string& text) {
  app_->footer(text);
  return *this;
}

Command& Command::version(const std::string& text) {
  app_->set_version_flag("--version", text);
  return *this;
}

Command& Command::usage(std::vector<std::string> forms) {
  app_->formatter(std::make_shared<UsageFormatter>(std::move(forms)));
  return *this;
}

Command& Command::requireSubcommands(int count) {
  app_->require_subcommand(count);
  return *this;
}

Command& Command::requireSubcommands(int min, int max) {
  app_->require_subcommand(min, max);
  return *this;
}

Command& Command::acceptParentOptions() {
  app_->fallthrough();
  return *this;
}

Command& Command::leaveArgumentsUnparsed() {
  // prefix_command leaves every argument after this command in remaining(). fallthrough(false)
  // keeps those arguments from being taken as the parent's options.
  app_->prefix_command();
  app_->fallthrough(false);
  return *this;
}

Command& Command::callback(std::function<void()> run) {
  app_->callback(std::move(run));
  return *this;
}

std::optional<std::string> Command::subcommandWord(int argc, char** argv) const {
  // argv[0] is the program name. For {"simdevice", "--out", "r.json", "widget"}, --out takes a
  // value and has no '=', so "r.json" is skipped and "widget" is returned. With "--out=r.json",
  // nothing is skipped.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.empty() || arg.front() != '-') return arg;
    const std::string name = arg.substr(0, arg.find('='));
    const CLI::Option* option = app_->get_option_no_throw(name);
    // An unknown option, or help, could consume any number of the words that follow, so no
    // subcommand word can be named.
    if (!option || option == app_->get_help_ptr() || option == app_->get_help_all_ptr()) {
      return std::nullopt;
    }
    if (name.size() == arg.size() && option->get_items_expected_max() > 0) ++i;  // its value follows
  }
  return std::nullopt;
}

std::vector<std::string> Command::remaining() const { return app_->remaining(); }

bool Command::choseSubcommand() const { return !app_->get_subcommands().empty(); }

CommandLine::CommandLine(const std::string& description)
    : app_(std::make_unique<CLI::App>(description)) {}

CommandLine::~CommandLine() = default;

std::optional<int> CommandLine::parse(int argc, char** argv) {
  try {
    app_->parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // A non-zero exit code means a real error rather than help or --version; an unknown or missing
    // command gets simdevice's own message.
    if (e.get_exit_code() != 0 && reportUnknownCommand(*app_)) return 2;
    // Help exits 0; any command line it cannot parse is a usage error.
    return app_->exit(e) == 0 ? 0 : 2;
  }
  // Nothing means parsing succeeded and the chosen callbacks have already run.
  return std::nullopt;
}

}  // namespace simdevice
