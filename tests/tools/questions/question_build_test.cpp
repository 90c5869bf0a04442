/*
 * Feeds CSV text to the builder of fixed-size question records and checks the bytes, the field
 * limits and the refusals. build_question_file returns either the bytes with a record count or a
 * list of errors, and one bad row is enough to withhold all the bytes. The expected layout comes
 * from question_record, and one build is passed on to the checker and the record reader, so all of
 * them must agree on the format.
 */
#include "questions/question_build.h"

#include <gtest/gtest.h>

#include <string>

#include "questions/question_check.h"
#include "questions/question_preview.h"

namespace {

using questions::build_question_file;
using questions::BuildResult;
using questions::question_record;

TEST(QuestionBuild, LaysOutExactRecordsFromQuotedCsv) {
  const BuildResult built = build_question_file(
      "Question,Answer\r\n"
      "\"Who said \"\"hold fast\"\", then ran?\", kell ubarra \r\n"
      "\"Which caf\xC3\xA9, on Orrin, sells fuel?\",MK-42\r\n");
  ASSERT_TRUE(built.errors.empty()) << built.errors.front().message;
  EXPECT_EQ(built.records, 2);
  // The header row makes no record, the answer loses its outer blanks and is upper-cased, and the
  // two UTF-8 bytes C3 A9 become the single code page 437 byte 82.
  EXPECT_EQ(
      built.bytes,
      question_record("Who said \"hold fast\", then ran?", "KELL UBARRA") +
          question_record("Which caf\x82, on Orrin, sells fuel?", "MK-42"));
  // Two records of 80 bytes: 50 for the question, 28 for the answer, then CR LF at offsets 78 and
  // 79.
  EXPECT_EQ(built.bytes.size(), 160u);
  EXPECT_EQ(built.bytes.substr(78, 2), "\r\n");
}

TEST(QuestionBuild, FieldsThatJustFitAreTakenAndABuiltFileChecksClean) {
  const std::string question(50, 'Q');
  const std::string answer(28, 'A');
  const BuildResult built = build_question_file(
      question + "," + answer + "\n" + "What year?,2291\nWho?,j. t. dale\n");
  ASSERT_TRUE(built.errors.empty()) << built.errors.front().message;
  // 50 + 28 characters fill both fields, so no padding comes between them or before the CR LF.
  EXPECT_EQ(built.bytes.substr(0, 80), question + answer + "\r\n");
  const questions::CheckReport report =
      questions::check_question_file(built.bytes);
  EXPECT_EQ(report.records, 3);
  EXPECT_TRUE(report.problems.empty());
  const auto third = questions::read_record_as_game(built.bytes, 3);
  ASSERT_TRUE(third);
  EXPECT_EQ(std::string(third->answer_text),
            "J. T. DALE" + std::string(18, ' '));
}

TEST(QuestionBuild, RefusesBadRowsByLineAndWritesNothing) {
  struct Case {
    std::string csv;
    long line;
    std::string says;
  };
  const std::string q51(51, 'Q');
  const Case cases[] = {
      {"Fine?,YES\n" + q51 + ",NO\n", 2,
       "the question is 51 characters, longer than 50"},
      {"Fine?,YES\n\nFine?," + std::string(29, 'A') + "\n", 3,
       "the answer is 29 characters, longer than 28"},
      {"\"Two\nlines?\",YES\n", 1, "question column 4 holds a line feed"},
      {"Fine?,YES\nFine?,YES,NO\n", 2,
       "expected two fields, question and answer, but found 3"},
      {"Fine?,YES\nJust a question\n", 2, "found 1"},
      {"Fine?,\"ORRO, TAVI\"\n", 1,
       "holds ',', which the hidden answer shows as a blank"},
      {"Fine?,\"\"\n", 1, "the answer is empty"},
      {"Price?,\xE2\x82\xAC"
       "5\n",
       1, "the answer holds U+20AC, which code page 437 has no"},
      {"Caf\xC3,YES\n", 1, "the question is not valid UTF-8"},
      {"Fine?,\"YES\n", 1, "never closed"},
      {"question,answer\n", 0, "the CSV holds no questions"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.csv);
    const BuildResult built = build_question_file(c.csv);
    ASSERT_EQ(built.errors.size(), 1u);
    EXPECT_EQ(built.errors[0].line, c.line);
    EXPECT_NE(built.errors[0].message.find(c.says), std::string::npos)
        << built.errors[0].message;
    // Holds even where a good row comes before the bad one, as in the first case.
    EXPECT_TRUE(built.bytes.empty());
    EXPECT_EQ(built.records, 0);
  }
}

TEST(QuestionBuild, ReportsEveryBadRow) {
  const BuildResult built = build_question_file(
      std::string(51, 'Q') + ",A\nFine?,YES\nFine?," + std::string(30, 'A'));
  ASSERT_EQ(built.errors.size(), 2u);
  EXPECT_EQ(built.errors[0].line, 1);
  EXPECT_EQ(built.errors[1].line, 3);
}

} // namespace
