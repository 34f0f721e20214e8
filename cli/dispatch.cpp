// `qarlent ARGUMENTS...`: the top-level options, the subcommand table, the
// parse, and the one place where parse errors become exit statuses.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "cli/quoting.h"
#include "cli/subcommand.h"

namespace cli {

namespace {

constexpr std::string_view VERSION = "qarlent " QARLENT_VERSION
                                     "\n"
                                     "Copyright (c) the QARLENT authors\n"
                                     "MIT License: see the LICENSE file.\n";

constexpr const char* FOOTER =
    "With no arguments, qarlent runs its console dialogue, which asks for the\n"
    "answer file, the data files and their factors (see qarlent(1)).\n"
    "'qarlent COMMAND --help' shows a command's options and examples.\n";

// A run that could not finish for want of resources.
constexpr int EXIT_FAILED = 12;

void put(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

void error_line(std::string_view command, std::string_view problem) {
  std::string line = "qarlent";
  if (!command.empty()) line.append(" ").append(command);
  line.append(": ").append(problem);
  // One line, whatever the problem text holds.
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  line.push_back('\n');
  put(stderr, line);
}

const Subcommand* find(std::string_view name) {
  for (int i = 0; i < SUBCOMMAND_COUNT; ++i) {
    if (name == SUBCOMMANDS[i].name) return &SUBCOMMANDS[i];
  }
  return nullptr;
}

// The subcommand the parse reached, if any.
CLI::App* chosen(CLI::App& app) {
  const std::vector<CLI::App*> parsed = app.get_subcommands();
  return parsed.empty() ? nullptr : parsed.front();
}

std::string unexpected(const std::string& argument) {
  if (argument == "--") return "'--' comes after a command and its options (see 'qarlent --help')";
  if (argument.size() > 1 && argument[0] == '-') {
    const std::string shown = quote(argument);
    return "unknown option " + shown + " (a file whose name starts with '-' goes after '--', or as ./" +
           shown.substr(1, shown.size() - 2) + ")";
  }
  return "unexpected argument " + quote(argument);
}

}  // namespace

int usage_error(std::string_view command, std::string_view problem) {
  error_line(command, problem);
  return EXIT_USAGE;
}

int failure(std::string_view command, std::string_view problem, int status) {
  error_line(command, problem);
  return status;
}

int main(int argc, char** argv) {
  // A first word that names no command is the likeliest slip; say so plainly.
  if (argc > 1 && argv[1][0] != '-' && find(argv[1]) == nullptr) {
    return usage_error("", quote(argv[1]) + " is not a qarlent command (see 'qarlent --help')");
  }

  CLI::App app{"Add, subtract and scale monthly flow files into one answer file.", "qarlent"};
  app.footer(FOOTER);
  app.allow_extras();
  app.require_subcommand(0, 1);
  bool show_version = false;
  app.add_flag("--version", show_version, "Show the version and exit");

  std::vector<Run> runs;
  std::vector<CLI::App*> commands;
  for (int i = 0; i < SUBCOMMAND_COUNT; ++i) {
    CLI::App* command = app.add_subcommand(SUBCOMMANDS[i].name, SUBCOMMANDS[i].summary);
    command->allow_extras();
    runs.push_back(SUBCOMMANDS[i].define(*command));
    commands.push_back(command);
  }

  // "--": every argument after it is a name. The parser is given the
  // arguments before it, and the rest go to the command's positionals
  // afterwards, since the parser ends a subcommand at a "--" that follows
  // one of its names.
  int options_end = argc;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      options_end = i;
      break;
    }
  }
  try {
    app.parse(options_end, argv);
  } catch (const CLI::CallForHelp&) {
    CLI::App* command = chosen(app);
    put(stdout, command != nullptr ? command->help("qarlent") : app.help());
    return EXIT_OK;
  } catch (const CLI::CallForAllHelp&) {
    put(stdout, app.help("", CLI::AppFormatMode::All));
    return EXIT_OK;
  } catch (const CLI::ParseError& error) {
    CLI::App* command = chosen(app);
    return usage_error(command != nullptr ? command->get_name() : "", error.what());
  }

  CLI::App* command = chosen(app);
  const std::string name = command != nullptr ? command->get_name() : "";
  std::vector<std::string> extras = app.remaining();
  if (command != nullptr) {
    const std::vector<std::string> more = command->remaining();
    extras.insert(extras.begin(), more.begin(), more.end());
  }
  if (!extras.empty()) return usage_error(name, unexpected(extras.front()));
  if (options_end < argc) {
    const std::vector<CLI::Option*> positionals =
        command->get_options([](const CLI::Option* option) { return option->get_positional(); });
    if (positionals.empty()) return usage_error(name, "unexpected argument " + quote(argv[options_end + 1]));
    try {
      positionals.back()->add_result(std::vector<std::string>(argv + options_end + 1, argv + argc));
      positionals.back()->run_callback();
    } catch (const CLI::ParseError& error) {
      return usage_error(name, error.what());
    }
  }
  if (show_version) {
    put(stdout, VERSION);
    return EXIT_OK;
  }
  if (command == nullptr) return usage_error("", "no command given (see 'qarlent --help')");
  for (size_t i = 0; i < commands.size(); ++i) {
    if (commands[i] != command) continue;
    try {
      return runs[i]();
    } catch (const std::exception& error) {  // out of memory, in practice
      return failure(command->get_name(), error.what(), EXIT_FAILED);
    }
  }
  return usage_error("", "no command given (see 'qarlent --help')");
}

}  // namespace cli
