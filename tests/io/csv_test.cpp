/*
 * Checks the CSV writer and reader against each other and against fixed text. Fields written by
 * csv_record() must come back unchanged from read_csv(), each record with the line it starts on.
 * Quotes appear only around fields that need them, and malformed text throws a RunError naming
 * file and line.
 */
#include "io/csv.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "io/run_error.hpp"

namespace chiextract::detail {
namespace {

using testing::HasSubstr;
using testing::ThrowsMessage;

TEST(Csv, FieldsReadBackAsWritten) {
  const std::vector<std::vector<std::string>> cases = {
      {"plain", "1.5", ""},
      {"a,b", "say \"hi\"", "two\nlines", "cr\r\nlf"},
      {""},
      {"", ""},
      {"\"", ",", "'"},
  };
  std::string text;
  // Nothing is put between the records here, so csv_record() has to end each one itself or they
  // would merge.
  for (const auto& fields : cases) text += csv_record(fields);
  const std::vector<CsvRecord> back = read_csv(text, "t.csv");
  ASSERT_EQ(back.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back[i].fields, cases[i]);
  }
  // Quoted line ends do not start a record: the second spans lines 2 to 4.
  EXPECT_EQ(back[2].line, 5u);
}

TEST(Csv, QuotingOnlyWhereNeeded) {
  EXPECT_EQ(csv_field("feo"), "feo");
  EXPECT_EQ(csv_field("Error: a, b"), "\"Error: a, b\"");
  EXPECT_EQ(csv_field("a\"b"), "\"a\"\"b\"");
}

TEST(Csv, CrLfAndAMissingLastLineEnd) {
  const std::vector<CsvRecord> r = read_csv("a,b\r\n\"c\",d", "t.csv");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].fields, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(r[1].fields, (std::vector<std::string>{"c", "d"}));
}

struct BadCsv {
  std::string text, message;
};

TEST(Csv, MalformedTextIsRefusedNamingTheLine) {
  const BadCsv cases[] = {
      {"a\n\"open,b\nc\n", "t.csv: line 2: a quoted field is not closed"},
      {"a\n\"x\"y,b\n", "t.csv: line 2: text after the closing quote"},
      {"a\nb\"c\n", "t.csv: line 2: a quote inside an unquoted field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT([&] { read_csv(c.text, "t.csv"); }, ThrowsMessage<RunError>(HasSubstr(c.message)));
  }
}

}  // namespace
}  // namespace chiextract::detail
