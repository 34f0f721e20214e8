// The examples of the README and of the manual pages, run as written on a
// copy of the bundled example files: every "$ COMMAND" line is run by the
// shell, and what it prints must be the lines shown after it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Example {
  std::string command;
  std::string output;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The examples in the blocks that a line starting with `open` opens and a
// `close` line closes, from the line `from` on (up to `to`, when given).
std::vector<Example> examples_in(const std::vector<std::string>& lines, const std::string& open,
                                 const std::string& close, const std::string& from = "", const std::string& to = "") {
  std::vector<Example> examples;
  bool started = from.empty();
  bool in_block = false;
  bool in_example = false;  // the lines are the output of the last example
  for (const std::string& line : lines) {
    if (!started) {
      started = line == from;
      continue;
    }
    if (!to.empty() && line.rfind(to, 0) == 0) break;
    if (!in_block) {
      in_block = line.rfind(open, 0) == 0;
      in_example = false;
    } else if (line == close) {
      in_block = false;
    } else if (line.rfind("$ ", 0) == 0) {
      examples.push_back({line.substr(2), ""});
      in_example = true;
    } else if (in_example) {
      examples.back().output += line + "\n";
    }
  }
  return examples;
}

// The text a manual page's line shows: its escapes resolved.
std::string unescape_roff(const std::string& text) {
  std::string shown;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      shown += text[i];
    } else if (text[i + 1] == '-' || text[i + 1] == 'e' || text[i + 1] == '\\') {
      shown += text[i + 1] == '-' ? '-' : '\\';
      ++i;
    } else if (text.compare(i, 4, "\\(aq") == 0) {
      shown += '\'';
      i += 3;
    } else if (text[i + 1] == '&') {
      ++i;
    } else {
      shown += text[i];
    }
  }
  return shown;
}

// Runs the examples one after the other in one fresh copy of examples/.
void expect_examples_reproduce(const std::vector<Example>& examples) {
  ASSERT_FALSE(examples.empty());
  char pattern[] = "/tmp/qarlent-examples-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  for (const auto& entry : std::filesystem::directory_iterator(QARLENT_SOURCE_DIR "/examples")) {
    std::filesystem::copy_file(entry.path(), std::filesystem::path(dir) / entry.path().filename());
  }
  for (const Example& example : examples) {
    SCOPED_TRACE(example.command);
    const std::string script = "cd '" + dir + "' && PATH='" QARLENT_BINARY_DIR "':\"$PATH\" && { " + example.command +
                               "; } >.stdout 2>.stderr";
    const int status = std::system(script.c_str());
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(slurp(dir + "/.stdout"), example.output);
    EXPECT_EQ(slurp(dir + "/.stderr"), "");
  }
  std::filesystem::remove_all(dir);
}

TEST(DocumentedExamples, CheckManualPage) {
  std::vector<std::string> lines = lines_of(slurp(QARLENT_SOURCE_DIR "/doc/qarlent-check.1.in"));
  for (std::string& line : lines) line = unescape_roff(line);
  expect_examples_reproduce(examples_in(lines, ".nf", ".fi", ".SH EXAMPLES", ".SH"));
}

TEST(DocumentedExamples, Readme) {
  expect_examples_reproduce(examples_in(lines_of(slurp(QARLENT_SOURCE_DIR "/README.md")), "```", "```"));
}

}  // namespace
