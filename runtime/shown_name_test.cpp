// Names in diagnostics: nothing in a name can act on the terminal or end
// the quoted name early, and every other name shows as it is.
#include <gtest/gtest.h>

#include <string>

#include "runtime/runtime.h"

namespace {

std::string shown(const std::string& name) {
  std::string out;
  runtime::show_name(
      name, [](void* text, std::string_view piece) { static_cast<std::string*>(text)->append(piece); }, &out);
  return out;
}

TEST(ShowName, EscapesWhatCouldActOnTheTerminalOrEndTheName) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"inflow.dat", "inflow.dat"},
      {"Zürich €𝄞.dat", "Zürich €𝄞.dat"},     // two, three and four bytes of UTF-8
      {"a\x1b[2Jb", "a\\x1B[2Jb"},            // an escape sequence
      {"line\rover", "line\\x0Dover"},        // a carriage return
      {std::string("ab\0c", 4), "ab\\x00c"},  // a NUL
      {"del\x7f", "del\\x7F"},
      {"csi\x9b"
       "2J",
       "csi\\x9B2J"},  // a lone byte that some terminals obey
      {"c1\xc2\x9b"
       "2J",
       "c1\\xC2\\x9B2J"},                // the same control, well-formed UTF-8
      {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},  // the first character past the controls
      {"overlong\xc0\x80", "overlong\\xC0\\x80"},
      {"surrogate\xed\xa0\x80", "surrogate\\xED\\xA0\\x80"},
      {"beyond\xf4\x90\x80\x80", "beyond\\xF4\\x90\\x80\\x80"},
      {"cut\xe2\x82", "cut\\xE2\\x82"},  // a sequence cut short at the end
      {"Latin-1 \xe9t\xe9", "Latin-1 \\xE9t\\xE9"},
      {"quote\"back\\slash", "quote\\\"back\\\\slash"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(c.name), c.shown) << c.shown;
}

TEST(ShowName, TheLocationLineShowsTheNameEscaped) {
  runtime::FailureFacts facts;
  facts.kind = runtime::FailureKind::invalid_character;
  facts.level = runtime::LegacyLevel::warning;
  facts.file = "in\x1b[2J\"flow\".dat";
  facts.line = 3;
  facts.column = 12;
  facts.month = 1;
  facts.line_text = "    1950   1.x0";
  const std::string diagnostic = runtime::legacy_diagnostic(facts);
  EXPECT_NE(diagnostic.find("Location: \"in\\x1B[2J\\\"flow\\\".dat\", line 3, column 12, the January value"),
            std::string::npos)
      << diagnostic;
  EXPECT_EQ(diagnostic.find('\x1b'), std::string::npos);
}

}  // namespace
