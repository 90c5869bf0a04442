/*
 * Checks how read_csv splits CSV text into rows and how it refuses bad quoting. Both tests walk a
 * table: good input is compared row by row, together with the line each row starts on, and
 * malformed input must throw a CsvError that carries a line number and a telling phrase.
 */
#include "questions/csv_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using questions::CsvError;
using questions::read_csv;

using Fields = std::vector<std::string>;

TEST(CsvReader, SplitsRowsAndQuotedFields) {
  struct Case {
    const char *what;
    std::string csv;
    // Lines count from 1 in the raw text, so a quoted line break pushes the next row from 2 to 3.
    // Blank lines give no row but still count.
    std::vector<long> lines;
    std::vector<Fields> rows;
  };
  const Case cases[] = {
      {"plain, LF and CR LF",
       "a,b\r\nc,d\ne,f",
       {1, 2, 3},
       {{"a", "b"}, {"c", "d"}, {"e", "f"}}},
      {"comma and quotes inside quotes",
       "\"Who said \"\"go\"\", then left?\",\"X, Y\"\n",
       {1},
       {{"Who said \"go\", then left?", "X, Y"}}},
      {"a line break inside quotes",
       "\"two\nlines\",A\nnext,B\n",
       {1, 3},
       {{"two\nlines", "A"}, {"next", "B"}}},
      {"empty fields and empty lines",
       "\n,\r\n\r\n\"\"\nlast,\n",
       {2, 4, 5},
       {{"", ""}, {""}, {"last", ""}}},
      {"a byte-order mark", "\xEF\xBB\xBFq,a\n", {1}, {{"q", "a"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const auto rows = read_csv(c.csv);
    // Stops here on a mismatch, since i indexes both expected lists below.
    ASSERT_EQ(rows.size(), c.rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].line, c.lines[i]);
      EXPECT_EQ(rows[i].fields, c.rows[i]);
    }
  }
}

TEST(CsvReader, RefusesMalformedQuotesWithTheirLine) {
  struct Case {
    std::string csv;
    long line;
    std::string says;
  };
  const Case cases[] = {
      {"a,b\n\"open,\nstill open\n", 2, "never closed"},
      {"a,b\n\"closed\"x,b\n", 2, "after the closing quote"},
      {"a,b\nc,d\nsa\"id,b\n", 3, "not quoted"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.csv);
    try {
      read_csv(c.csv);
      ADD_FAILURE() << "accepted";
    } catch (const CsvError &e) {
      EXPECT_EQ(e.line(), c.line);
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
          << e.what();
    }
  }
}

} // namespace
