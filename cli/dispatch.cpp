// `qarlent ARGUMENTS...`: the top-level options, the subcommand table, the
// parse, and the one place where parse errors become exit statuses.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "cli/subcommand.h"
#include "frontend/ending.h"
#include "frontend/exit_status.h"
#include "frontend/messages.h"
#include "frontend/sources.h"

namespace cli {

using namespace frontend;

namespace {

constexpr const char* FOOTER =
    "With no arguments, qarlent runs its console dialogue, which asks for the\n"
    "answer file, the data files and their factors (see qarlent(1)).\n"
    "'qarlent COMMAND --help' shows a command's options and examples.\n";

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

// A usage error of a parse: the error line, and with --json (when the
// command has it and it was given before any "--") the failure's JSON object
// where the summary would go: standard error when the output is standard
// output.
int parse_error(CLI::App* command, std::string_view problem, int options_end, char** argv) {
  if (command == nullptr) return usage_error("", problem);
  bool json = false;
  bool output_is_standard_output = false;
  for (int i = 2; i < options_end; ++i) {
    const std::string_view argument = argv[i];
    json = json || argument == "--json";
    output_is_standard_output =
        output_is_standard_output || argument == "--output=-" || argument == "-o-" ||
        ((argument == "-o" || argument == "--output") && i + 1 < options_end && std::string_view(argv[i + 1]) == "-");
  }
  if (!json || command->get_option_no_throw("--json") == nullptr) return usage_error(command->get_name(), problem);
  const Ending ending(command->get_name(), output_is_standard_output ? stderr : stdout);
  return ending.usage(problem);
}

// The results of `option` with each stand-in given back its argument.
void restore_stand_ins(CLI::Option& option, const std::vector<std::pair<std::string, std::string>>& stand_ins) {
  std::vector<std::string> results = option.results();
  bool changed = false;
  for (std::string& result : results) {
    for (const auto& [stand_in, argument] : stand_ins) {
      if (result != stand_in) continue;
      result = argument;
      changed = true;
    }
  }
  if (!changed) return;
  option.clear();
  option.add_result(results);
  option.run_callback();
}

}  // namespace

int main(int argc, char** argv) {
  record_command_line(argc, argv);
  // A first word that names no command is the likeliest slip; say so plainly.
  if (argc > 1 && argv[1][0] != '-' && find(argv[1]) == nullptr) {
    return usage_error("", quote(argv[1]) + " is not a qarlent command (see 'qarlent --help')");
  }
  // A subcommand that reads its own arguments gets them as they are.
  if (argc > 1) {
    const Subcommand* named = find(argv[1]);
    if (named != nullptr && named->own_parse != nullptr) return named->own_parse(argc - 1, argv + 1);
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
    if (SUBCOMMANDS[i].own_parse != nullptr) {
      // Reached only after a top-level option: what follows its name is its own.
      command->prefix_command();
      runs.push_back(nullptr);
    } else {
      runs.push_back(SUBCOMMANDS[i].define(*command));
    }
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
  // "-=FACTOR" is standard input with a factor, but the parser would take it
  // for an option named "=": it is parsed as a stand-in name that no argument
  // holds, and given back to the command's options once they are parsed.
  std::vector<std::string> parsed_arguments(argv, argv + options_end);
  std::vector<std::pair<std::string, std::string>> stand_ins;
  for (int i = 2; i < options_end; ++i) {
    if (std::strncmp(argv[i], "-=", 2) != 0) continue;
    std::string stand_in = "\x1b-standard-input-" + std::to_string(i);
    while (std::find(parsed_arguments.begin(), parsed_arguments.end(), stand_in) != parsed_arguments.end())
      stand_in += "-";
    stand_ins.emplace_back(stand_in, argv[i]);
    parsed_arguments[static_cast<size_t>(i)] = stand_in;
  }
  std::vector<char*> parsed_argv;
  for (std::string& argument : parsed_arguments) parsed_argv.push_back(argument.data());
  try {
    app.parse(options_end, parsed_argv.data());
  } catch (const CLI::CallForHelp&) {
    CLI::App* command = chosen(app);
    put(stdout, command != nullptr ? command->help("qarlent") : app.help());
    return EXIT_OK;
  } catch (const CLI::CallForAllHelp&) {
    put(stdout, app.help("", CLI::AppFormatMode::All));
    return EXIT_OK;
  } catch (const CLI::ParseError& error) {
    return parse_error(chosen(app), error.what(), options_end, argv);
  }

  CLI::App* command = chosen(app);
  const std::string name = command != nullptr ? command->get_name() : "";
  if (command != nullptr && !show_version) {
    const Subcommand* named = find(name);
    if (named != nullptr && named->own_parse != nullptr) {
      int at = 1;
      while (at < argc && name != argv[at]) ++at;
      return named->own_parse(argc - at, argv + at);
    }
  }
  if (command != nullptr && !stand_ins.empty()) {
    try {
      for (CLI::Option* option : command->get_options()) restore_stand_ins(*option, stand_ins);
    } catch (const CLI::ParseError& error) {
      return parse_error(command, error.what(), options_end, argv);
    }
  }
  std::vector<std::string> extras = app.remaining();
  if (command != nullptr) {
    const std::vector<std::string> more = command->remaining();
    extras.insert(extras.begin(), more.begin(), more.end());
  }
  if (!extras.empty()) return parse_error(command, unexpected_argument(extras.front()), options_end, argv);
  if (options_end < argc) {
    const std::vector<CLI::Option*> positionals =
        command->get_options([](const CLI::Option* option) { return option->get_positional(); });
    if (positionals.empty())
      return parse_error(command, "unexpected argument " + quote(argv[options_end + 1]), options_end, argv);
    try {
      positionals.back()->add_result(std::vector<std::string>(argv + options_end + 1, argv + argc));
      positionals.back()->run_callback();
    } catch (const CLI::ParseError& error) {
      return parse_error(command, error.what(), options_end, argv);
    }
  }
  if (show_version) {
    put(stdout, version_text("qarlent"));
    return EXIT_OK;
  }
  if (command == nullptr) return usage_error("", "no command given (see 'qarlent --help')");
  for (size_t i = 0; i < commands.size(); ++i) {
    if (commands[i] != command) continue;
    try {
      return runs[i]();
    } catch (const std::exception& error) {  // out of memory, in practice
      return failure(command->get_name(), error.what(), EXIT_SERIOUS);
    }
  }
  return usage_error("", "no command given (see 'qarlent --help')");
}

}  // namespace cli
