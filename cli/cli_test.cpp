// The command line end to end: help, version, usage errors and check.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "test_support/program_runner.h"

namespace {

using e2e::RunResult;
using e2e::Workdir;

// Every way to ask gives the GNU form (name, version, copyright, licence),
// one version for all, and the version the manual pages carry.
TEST(CliTest, EveryProgramGivesOneVersionInGnuFormAsItsManualPageDoes) {
  Workdir scratch;
  // "check --version" must print the name qarlent without the subcommand, since run_check gives
  // the version under the program's own name.
  const struct {
    std::vector<std::string> arguments;
    std::string binary;
    std::string name;
  } asked[] = {
      {{"--version"}, e2e::program(), "qarlent"},
      {{"check", "--version"}, e2e::program(), "qarlent"},
      {{"--version"}, QARLENT_CHECK_BIN, "qarlent-check"},
  };
  std::string version;
  for (const auto& ask : asked) {
    const RunResult ran = scratch.run_program(ask.arguments, "", ask.binary);
    SCOPED_TRACE(ran.out);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.err, "");
    // regex_match must take in the whole output, so a fourth line or text before the name fails.
    // [^\n] keeps each part on its own line, and group 1 holds the three-part version.
    const std::regex gnu_form(ask.name +
                              " ([0-9]+\\.[0-9]+\\.[0-9]+)\nCopyright \\(c\\) [^\n]+\n[^\n]*License[^\n]*\n");
    std::smatch found;
    ASSERT_TRUE(std::regex_match(ran.out, found, gnu_form));
    // The first program asked sets the version that the later ones, and then the manual pages,
    // must repeat.
    if (version.empty()) version = found[1];
    EXPECT_EQ(found[1], version);
  }
  for (const char* page : {"qarlent.1", "qarlent-check.1"}) {
    std::ifstream manual(std::string(QARLENT_MAN_DIR) + "/" + page);
    std::string title;
    ASSERT_TRUE(std::getline(manual, title)) << page;
    // The name and version must stand between quotes in the page's first line, as in "qarlent
    // 1.2.3". The closing quote keeps 1.2.3 from matching 1.2.30.
    EXPECT_NE(title.find("\"" + std::string(page == std::string("qarlent.1") ? "qarlent " : "qarlent-check ") +
                         version + "\""),
              std::string::npos)
        << title;
  }
}

TEST(CliTest, HelpListsEveryCommandAndEachCommandHasItsOwn) {
  Workdir scratch;
  const RunResult ran = scratch.run_program({"--help"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.err, "");
  EXPECT_NE(ran.out.find("check"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("With no arguments, qarlent runs its console dialogue"), std::string::npos) << ran.out;
  const RunResult check_help = scratch.run_program({"check", "--help"});
  EXPECT_EQ(check_help.status, 0);
  EXPECT_NE(check_help.out.find("FILE:LINE:COLUMN: error|warning: MESSAGE"), std::string::npos) << check_help.out;
}

TEST(CliTest, UsageErrorsAreOneLineNamingTheArgumentWithStatusTwo) {
  Workdir scratch;
  // An empty argument is still an argument: it is looked up as a command name and does not start
  // the dialogue. "-x.dat" begins with a dash, so check takes it for an option, and the message
  // tells how to name such a file.
  const struct {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"combien"}, "qarlent: 'combien' is not a qarlent command (see 'qarlent --help')\n"},
      {{"--frobnicate"},
       "qarlent: unknown option '--frobnicate' (a file whose name starts with '-' goes after '--', or as "
       "./--frobnicate)\n"},
      {{"check"}, "qarlent check: no data file given\n"},
      {{"check", "-x.dat"},
       "qarlent check: unknown option '-x.dat' (a file whose name starts with '-' goes after '--', or as ./-x.dat)\n"},
      {{""}, "qarlent: '' is not a qarlent command (see 'qarlent --help')\n"},
  };
  for (const auto& c : cases) {
    const RunResult ran = scratch.run_program(c.arguments);
    EXPECT_EQ(ran.status, 2) << c.err;
    EXPECT_EQ(ran.err, c.err);
    EXPECT_EQ(ran.out, "");
  }
}

// `qarlent check` is qarlent-check: the same findings and statuses.
TEST(CliTest, CheckGivesQarlentChecksFindingsAndStatus) {
  Workdir scratch;
  // Only January and February are filled; the blank months after them give the warnings that the
  // --quiet comparison below needs.
  scratch.write("good.dat", "    1950    1.00    2.00\r\n");
  // The x in the year is an error, and the name's leading dash is why the lists below put "--"
  // before it.
  scratch.write("-bad.dat", "    19x0\r\n");
  // None of these lists is a usage error, since the two names word those differently and the
  // comparison of standard error would fail.
  for (const std::vector<std::string>& files :
       {std::vector<std::string>{"good.dat"}, std::vector<std::string>{"good.dat", "--", "-bad.dat"},
        std::vector<std::string>{"missing.dat"}, std::vector<std::string>{"--quiet", "good.dat", "--", "-bad.dat"},
        std::vector<std::string>{"-q", "good.dat"}}) {
    std::vector<std::string> arguments{"check"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    const RunResult through_qarlent = scratch.run_program(arguments);
    std::vector<std::string> check_arguments = files;
    const RunResult through_check = scratch.run_program(check_arguments, "", QARLENT_CHECK_BIN);
    EXPECT_EQ(through_qarlent.status, through_check.status) << files.back();
    EXPECT_EQ(through_qarlent.out, through_check.out);
    EXPECT_EQ(through_qarlent.err, through_check.err);
    // Two empty outputs would also be equal, so the comparison counts only if something was
    // printed.
    EXPECT_FALSE(through_qarlent.out.empty());
  }
  // --quiet reaches the checker: the blank values' warning goes, the summary stays.
  const RunResult all = scratch.run_program({"check", "good.dat"});
  const RunResult quiet = scratch.run_program({"check", "--quiet", "good.dat"});
  EXPECT_NE(all.out.find("warning:"), std::string::npos) << all.out;
  EXPECT_EQ(quiet.out.find("warning:"), std::string::npos) << quiet.out;
  EXPECT_FALSE(quiet.out.empty());
}

// One problem, one status and one message, whichever subcommand meets it;
// with --json the failure is one JSON object with its facts.
TEST(CliTest, AnInputThatCannotBeReadIsTheSameProblemInEverySubcommand) {
  Workdir scratch;
  scratch.write("good.dat", "    1950    1.00    2.00\r\n");
  // Without the directory the second case would meet a missing file and a different message, so
  // the test stops here if mkdir fails.
  ASSERT_EQ(::mkdir(scratch.at("folder").c_str(), 0755), 0);
  const struct {
    std::string file;
    std::string problem;
  } inputs[] = {
      {"absent.dat", "cannot read the data file 'absent.dat': No such file or directory"},
      {"folder", "'folder' is a directory, not a data file"},
      // A name cannot act on the terminal: its control bytes are shown escaped.
      {"bad\x1b[31m\x9b.dat", "cannot read the data file 'bad\\x1B[31m\\x9B.dat': No such file or directory"},
  };
  for (const auto& input : inputs) {
    // The unreadable input comes after good.dat, so each subcommand is given a good file first and
    // must still leave no out.txt.
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"combine", "-o", "out.txt", "good.dat", input.file},
                                               {"report", "-o", "out.txt", "good.dat", input.file},
                                               {"plot", "-o", "out.txt", "good.dat", input.file},
                                               {"export", "-o", "out.txt", "good.dat", input.file}}) {
      const RunResult ran = scratch.run_program(command);
      EXPECT_EQ(ran.status, 12) << command[0] << " " << input.file;
      // Only the subcommand's name may vary; the rest is the same text for all four.
      EXPECT_EQ(ran.err, "qarlent " + command[0] + ": " + input.problem + "\n");
      EXPECT_EQ(ran.out, "");
      EXPECT_FALSE(std::filesystem::exists(scratch.at("out.txt"))) << command[0];
    }
  }
  const RunResult json = scratch.run_program({"combine", "--json", "-o", "out.txt", "good.dat", "absent.dat"});
  EXPECT_EQ(json.status, 12);
  const nlohmann::json failure = nlohmann::json::parse(json.out);
  EXPECT_EQ(failure["status"], 12);
  EXPECT_EQ(failure["error"]["kind"], "input");
  // The JSON message is the bare problem, without the "qarlent combine: " that starts the line on
  // standard error.
  EXPECT_EQ(failure["error"]["message"], inputs[0].problem);
  EXPECT_TRUE(failure["error"]["line"].is_null());
}

// With --json every failure prints one JSON object naming its kind, file,
// line and column, where the summary would have gone.
TEST(CliTest, EveryJsonFailureParsesWithItsFacts) {
  Workdir scratch;
  scratch.write("good.dat", "    1950    1.00    2.00\r\n");
  scratch.write("bad.dat", "    1950    1.00\r\n    1951    1.0x\r\n");
  // Without --lenient, bad.dat is refused when the inputs are checked, with status 1 and no single
  // place to name. With --lenient the run goes ahead and ends at the bad character itself, with
  // status 4 and its path, line and column. The line and column are compared only where path is
  // set, so the zeros elsewhere play no part.
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* kind;
    const char* path;  // nullptr: none
    int line;
    int column;
  } cases[] = {
      {{"combine", "--json", "-o", "out.txt", "good.dat", "bad.dat"}, 1, "data", nullptr, 0, 0},
      {{"combine", "--json", "--lenient", "-o", "out.txt", "good.dat", "bad.dat"}, 4, "data", "bad.dat", 2, 16},
      {{"combine", "--json", "--lenient", "-o", "-", "good.dat", "bad.dat"}, 4, "data", "bad.dat", 2, 16},
      {{"combine", "--json", "-o", "out.txt", "good.dat=0,5"}, 2, "usage", nullptr, 0, 0},
      {{"combine", "--json", "-q", "-o", "out.txt", "good.dat"}, 2, "usage", nullptr, 0, 0},
      {{"combine", "--json", "-o", "out.txt", "--frobnicate", "good.dat"}, 2, "usage", nullptr, 0, 0},
      {{"combine", "--json", "-o", "no/such/folder/out.txt", "good.dat"}, 2, "usage", nullptr, 0, 0},
  };
  for (const auto& c : cases) {
    const RunResult ran = scratch.run_program(c.arguments);
    SCOPED_TRACE(ran.err);
    EXPECT_EQ(ran.status, c.status);
    // The object goes where the summary goes: standard error when the answer is on standard output.
    const bool answer_out = std::find(c.arguments.begin(), c.arguments.end(), "-") != c.arguments.end();
    // (after the lines of the findings and the failure).
    const std::string& text = answer_out ? ran.err.substr(ran.err.find("\n{") + 1) : ran.out;
    // When text comes from standard error it begins at the brace after the newline, past the
    // findings' lines. If no such newline is found, npos + 1 wraps to 0 and the whole stream is
    // parsed.
    nlohmann::json failure;
    ASSERT_NO_THROW(failure = nlohmann::json::parse(text)) << text;
    EXPECT_EQ(failure["status"], c.status);
    EXPECT_EQ(failure["error"]["kind"], c.kind);
    EXPECT_FALSE(failure["error"]["message"].get<std::string>().empty());
    // A refusal for errors in the data files lists them.
    if (c.status == 1) {
      ASSERT_TRUE(failure["findings"].is_array());
      // dump turns the array back into text, so the finding is looked for without fixing its place
      // in the list.
      EXPECT_NE(failure["findings"].dump().find("bad.dat:2:16: error: invalid character 'x'"), std::string::npos);
    }
    if (c.path == nullptr) {
      EXPECT_TRUE(failure["error"]["path"].is_null());
    } else {
      EXPECT_EQ(failure["error"]["path"], c.path);
      EXPECT_EQ(failure["error"]["line"], c.line);
      EXPECT_EQ(failure["error"]["column"], c.column);
    }
    // A failed command must leave no output file, not even when --lenient let the run go ahead.
    EXPECT_FALSE(std::filesystem::exists(scratch.at("out.txt")));
  }
}

}  // namespace
