// The CSV reader: cells and their places, quoting, line ends, malformed
// quotes; and cells written by append_cell read back unchanged.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "csv/csv.h"

namespace {

// Every row as "line:column=text|..." so that one comparison shows all of it.
std::string rows_of(std::string_view text, char separator, std::string* problem = nullptr) {
  csv::Reader reader(text, separator);
  csv::Row row;
  csv::Finding finding;
  std::string out;
  for (;;) {
    const csv::Reader::Next next = reader.next(row, finding);
    if (next == csv::Reader::Next::end) return out;
    if (next == csv::Reader::Next::error) {
      if (problem)
        *problem = std::to_string(finding.line) + ":" + std::to_string(finding.column) + ": " + finding.message;
      return out;
    }
    out += "[" + std::to_string(row.line) + "]";
    for (const csv::Cell& cell : row.cells) {
      out += " " + std::to_string(cell.line) + ":" + std::to_string(cell.column) + "=" + cell.text + "|";
    }
    out += "\n";
  }
}

TEST(Reader, CellsWithTheirPlacesAcrossLineEndsAndQuotes) {
  EXPECT_EQ(rows_of("a,b\r\nc,,d\nlast", ','), "[1] 1:1=a| 1:3=b|\n[2] 2:1=c| 2:3=| 2:4=d|\n[3] 3:1=last|\n");
  // A lone CR ends a line too; empty and blank lines are passed over.
  EXPECT_EQ(rows_of("a\r\r\n  \nb;c\n", ';'), "[1] 1:1=a|\n[4] 4:1=b| 4:3=c|\n");
  // So is a row of empty cells, as spreadsheets save an empty row of the table.
  EXPECT_EQ(rows_of("a;b\r\n;;\r\n ; \"\" ;\r\nc;d\r\n;\r\n", ';'), "[1] 1:1=a| 1:3=b|\n[4] 4:1=c| 4:3=d|\n");
  // Quoted: separators, doubled quotes and line ends belong to the cell;
  // blanks around the quotes are passed over.
  EXPECT_EQ(rows_of("\"x,y\",\"say \"\"hi\"\"\", \"two\r\nlines\" ,z\n", ','),
            "[1] 1:1=x,y| 1:7=say \"hi\"| 1:21=two\r\nlines| 2:9=z|\n");
  // Blank-separated: a run of blanks is one separator; blanks at the ends separate nothing.
  EXPECT_EQ(rows_of("  a  b c \n\"d e\" f\n", ' '), "[1] 1:3=a| 1:6=b| 1:8=c|\n[2] 2:1=d e| 2:7=f|\n");
  // A quote inside an unquoted cell is a plain byte.
  EXPECT_EQ(rows_of("a\"b\tc\n", '\t'), "[1] 1:1=a\"b| 1:5=c|\n");
}

TEST(Reader, MalformedQuotesStopWithTheirPlace) {
  std::string problem;
  EXPECT_EQ(rows_of("a,b\n\"open,c\nd\n", ',', &problem), "[1] 1:1=a| 1:3=b|\n");
  EXPECT_EQ(problem, "2:1: quote not closed: the cell runs to the end of the file");
  EXPECT_EQ(rows_of("x,\"ab\"c,d\n", ',', &problem), "");
  EXPECT_EQ(problem, "1:7: text after the closing quote of a cell");
}

TEST(AppendCell, QuotesOnlyWhatNeedsItAndReadsBack) {
  const struct {
    const char* text;
    const char* written;
  } cases[] = {{"plain", "plain"},     {"", ""},      {"a,b", "\"a,b\""}, {"q\"", "\"q\"\"\""}, {"l\nf", "\"l\nf\""},
               {" lead", "\" lead\""}, {"a;b", "a;b"}};
  for (const auto& c : cases) {
    std::string out;
    csv::append_cell(out, c.text);
    EXPECT_EQ(out, c.written) << c.text;
  }
  // Random bytes (NUL, CR, LF, quotes, separators) come back as they were.
  std::mt19937 random(13);
  const std::string alphabet = std::string("a ,;\t\"\r\n\xC3\xA9", 11) + std::string(1, '\0');
  for (int round = 0; round < 500; ++round) {
    std::vector<std::string> cells(1 + random() % 4);
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
      for (size_t n = random() % 6; n > 0; --n) cells[i] += alphabet[random() % alphabet.size()];
      if (i > 0) line += ',';
      csv::append_cell(line, cells[i]);
    }
    line += "\r\n";
    csv::Reader reader(line, ',');
    csv::Row row;
    csv::Finding problem;
    bool all_blank = true;
    for (const std::string& cell : cells) all_blank = all_blank && cell.find_first_not_of(" \t") == std::string::npos;
    if (all_blank) continue;  // a row of empty cells is no row
    ASSERT_EQ(reader.next(row, problem), csv::Reader::Next::row) << line;
    ASSERT_EQ(row.cells.size(), cells.size()) << line;
    for (size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(row.cells[i].text, cells[i]) << line;
  }
}

}  // namespace
